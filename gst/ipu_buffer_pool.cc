#include "ipu_buffer_pool.h"

#include <atomic>

#include "ipu_allocator.h"

GST_DEBUG_CATEGORY_STATIC(orv_ipu_buffer_pool_debug);
#define GST_CAT_DEFAULT orv_ipu_buffer_pool_debug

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
  // The configuration's frame layout and buffer size, for buffers in
  // system memory; set under the pool's lock by set_config.
  GstVideoInfo layout;
  guint size;
  gsize align;
  bool systemFallback;
  // Whether a buffer went into system memory since the pool was last
  // configured, so that it is said once. Atomic: decoders take buffers
  // from several threads, outside the pool's lock.
  std::atomic<bool> saidSystemMemory;
};

G_DEFINE_TYPE(GstOrvIpuBufferPool, gst_orv_ipu_buffer_pool,
              GST_TYPE_VIDEO_BUFFER_POOL)

static gboolean SetConfig(GstBufferPool* pool, GstStructure* config) {
  GstAllocator* allocator = OrvIpuAllocatorGet();
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  gst_buffer_pool_config_set_allocator(config, allocator, &params);
  gst_object_unref(allocator);

  if (gst_buffer_pool_config_has_option(config,
                                        GST_BUFFER_POOL_OPTION_VIDEO_META)) {
    GstVideoAlignment align;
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
  if (!GST_BUFFER_POOL_CLASS(gst_orv_ipu_buffer_pool_parent_class)
           ->set_config(pool, config)) {
    return FALSE;
  }
  // The layout as the base class made it of the caps and the alignment.
  GstOrvIpuBufferPool* self = GST_ORV_IPU_BUFFER_POOL(pool);
  GstCaps* caps = nullptr;
  guint size = 0;
  if (!gst_buffer_pool_config_get_params(config, &caps, &size, nullptr,
                                         nullptr) ||
      caps == nullptr || !gst_video_info_from_caps(&self->layout, caps)) {
    return FALSE;
  }
  GstVideoAlignment align;
  gst_video_alignment_reset(&align);
  if (gst_buffer_pool_config_has_option(
          config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT)) {
    gst_buffer_pool_config_get_video_alignment(config, &align);
  }
  gst_video_info_align(&self->layout, &align);
  self->size = MAX(size, static_cast<guint>(self->layout.size));
  self->align = align.stride_align[0];
  // relaxed: as in AllocBuffer.
  self->saidSystemMemory.store(false, std::memory_order_relaxed);
  return TRUE;
}

// A buffer of IPU memory, or where the IPU has none left one of system
// memory in the same layout: the stream plays on, its frames copied into
// IPU memory one at a time by whoever needs them there.
static GstFlowReturn AllocBuffer(GstBufferPool* pool, GstBuffer** buffer,
                                 GstBufferPoolAcquireParams* params) {
  const GstFlowReturn ret =
      GST_BUFFER_POOL_CLASS(gst_orv_ipu_buffer_pool_parent_class)
          ->alloc_buffer(pool, buffer, params);
  GstOrvIpuBufferPool* self = GST_ORV_IPU_BUFFER_POOL(pool);
  if (ret != GST_FLOW_ERROR || !self->systemFallback) return ret;
  GstAllocationParams memoryParams;
  gst_allocation_params_init(&memoryParams);
  memoryParams.align = self->align;
  GstBuffer* system =
      gst_buffer_new_allocate(nullptr, self->size, &memoryParams);
  if (system == nullptr) return GST_FLOW_ERROR;
  GstVideoInfo& info = self->layout;
  gst_buffer_add_video_meta_full(
      system, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&info),
      static_cast<guint>(GST_VIDEO_INFO_WIDTH(&info)),
      static_cast<guint>(GST_VIDEO_INFO_HEIGHT(&info)),
      GST_VIDEO_INFO_N_PLANES(&info), info.offset, info.stride);
  // relaxed: a flag alone, for one log line; it orders nothing else.
  if (!self->saidSystemMemory.exchange(true, std::memory_order_relaxed)) {
    GST_INFO_OBJECT(pool,
                    "no IPU memory for a frame of %u bytes (%" G_GUINT64_FORMAT
                    " bytes held): frames go into system memory until "
                    "the IPU has memory again",
                    self->size, OrvIpuBytesHeld());
  }
  *buffer = system;
  return GST_FLOW_OK;
}

// Buffers in system memory, and those whose memory a copy still reads
// (ipu_allocator.cc), are not reused: the next frame tries the IPU's
// memory again, and the copy keeps its picture.
static void ReleaseBuffer(GstBufferPool* pool, GstBuffer* buffer) {
  GstMemory* memory = gst_buffer_n_memory(buffer) == 1
                          ? gst_buffer_peek_memory(buffer, 0)
                          : nullptr;
  if (memory == nullptr || !OrvIpuIsIpuMemory(memory) ||
      GST_MINI_OBJECT_REFCOUNT_VALUE(memory) > 1) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_TAG_MEMORY);
  }
  GST_BUFFER_POOL_CLASS(gst_orv_ipu_buffer_pool_parent_class)
      ->release_buffer(pool, buffer);
}

static void gst_orv_ipu_buffer_pool_class_init(
    GstOrvIpuBufferPoolClass* klass) {
  GST_DEBUG_CATEGORY_INIT(orv_ipu_buffer_pool_debug, "orvipubufferpool", 0,
                          "IPU frame pool of the orvipu plugin");
  GstBufferPoolClass* poolClass = GST_BUFFER_POOL_CLASS(klass);
  poolClass->set_config = SetConfig;
  poolClass->alloc_buffer = AllocBuffer;
  poolClass->release_buffer = ReleaseBuffer;
}

static void gst_orv_ipu_buffer_pool_init(GstOrvIpuBufferPool* self) {
  gst_video_info_init(&self->layout);
  self->size = 0;
  self->align = 0;
  self->systemFallback = false;
  // relaxed: as in AllocBuffer.
  self->saidSystemMemory.store(false, std::memory_order_relaxed);
}

GstBufferPool* OrvIpuBufferPoolNew(GstCaps* caps, guint minBuffers,
                                   guint maxBuffers, bool systemFallback) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps) ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) {
    return nullptr;
  }
  auto* pool = static_cast<GstBufferPool*>(
      g_object_new(GST_TYPE_ORV_IPU_BUFFER_POOL, nullptr));
  gst_object_ref_sink(pool);
  GST_ORV_IPU_BUFFER_POOL(pool)->systemFallback = systemFallback;
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(info.size),
                                    minBuffers, maxBuffers);
  gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_config_add_option(config,
                                    GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
  if (!gst_buffer_pool_set_config(pool, config)) {
    gst_object_unref(pool);
    return nullptr;
  }
  return pool;
}
