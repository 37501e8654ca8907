/*
 * Changes GstVideoBufferPool through set_config alone: each configuration is rewritten to name the
 * IPU allocator and, with video meta on, a wide enough alignment, before the parent class works
 * out the layout from it. OrvIpuBufferPoolNew sends its initial configuration through the same
 * path.
 */
#include "ipu_buffer_pool.h"

#include "ipu_allocator.h"

namespace {

// Stride masks (bytes - 1) of the luma and the two chroma planes.
constexpr guint LumaStrideMask = 15;
// Half the luma alignment, so that rounding keeps the strides at two to one: width 50 gives 64
// bytes of luma and 32 of chroma.
constexpr guint ChromaStrideMask = 7;

guint Even(guint value) { return value + (value & 1u); }

// The IPU's layout within whatever alignment the producer asked for.
void WidenAlignment(GstVideoAlignment* align) {
  // Chroma has one sample for two luma pixels each way, so odd padding would put the picture's
  // corner between chroma samples; 3 becomes 4.
  align->padding_top = Even(align->padding_top);
  align->padding_bottom = Even(align->padding_bottom);
  align->padding_left = Even(align->padding_left);
  align->padding_right = Even(align->padding_right);
  // Masks have all their low bits set, so OR keeps the stricter of the two: 31 stays 31, and 0
  // becomes 15.
  align->stride_align[0] |= LumaStrideMask;
  align->stride_align[1] |= ChromaStrideMask;
  align->stride_align[2] |= ChromaStrideMask;
}

}  // namespace

struct _GstOrvIpuBufferPool {
  GstVideoBufferPool parent;
};

G_DEFINE_TYPE(GstOrvIpuBufferPool, gst_orv_ipu_buffer_pool,
              GST_TYPE_VIDEO_BUFFER_POOL)

static gboolean SetConfig(GstBufferPool* pool, GstStructure* config) {
  GstAllocator* allocator = OrvIpuAllocatorGet();
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  // Replaces any allocator the caller had set. The config holds its own reference, so ours is
  // dropped next.
  gst_buffer_pool_config_set_allocator(config, allocator, &params);
  gst_object_unref(allocator);

  if (gst_buffer_pool_config_has_option(config,
                                        GST_BUFFER_POOL_OPTION_VIDEO_META)) {
    GstVideoAlignment align;
    // Starts from zeros, so without a request from the producer the IPU's minimum alone remains.
    gst_video_alignment_reset(&align);
    if (gst_buffer_pool_config_has_option(
            config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT)) {
      gst_buffer_pool_config_get_video_alignment(config, &align);
    } else {
      gst_buffer_pool_config_add_option(config,
                                        GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
    }
    WidenAlignment(&align);
    gst_buffer_pool_config_set_video_alignment(config, &align);
  }
  // Must come last, since the parent reads the allocator and alignment from the config as changed
  // above.
  return GST_BUFFER_POOL_CLASS(gst_orv_ipu_buffer_pool_parent_class)
      ->set_config(pool, config);
}

static void gst_orv_ipu_buffer_pool_class_init(
    GstOrvIpuBufferPoolClass* klass) {
  GST_BUFFER_POOL_CLASS(klass)->set_config = SetConfig;
}

static void gst_orv_ipu_buffer_pool_init(GstOrvIpuBufferPool*) {}

GstBufferPool* OrvIpuBufferPoolNew(GstCaps* caps, guint minBuffers,
                                   guint maxBuffers) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps) ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) {
    return nullptr;
  }
  auto* pool = static_cast<GstBufferPool*>(
      g_object_new(GST_TYPE_ORV_IPU_BUFFER_POOL, nullptr));
  gst_object_ref_sink(pool);
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(info.size),
                                    minBuffers, maxBuffers);
  gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_config_add_option(config,
                                    GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
  // Takes the config over even when it fails, so only the pool is released here.
  if (!gst_buffer_pool_set_config(pool, config)) {
    gst_object_unref(pool);
    return nullptr;
  }
  return pool;
}
