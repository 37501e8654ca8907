/*
 * Works out whether the IPU can read a buffer's I420 frame where it lies. Plane offsets and
 * strides come from the video meta, or from the caps without one, and the block's geometry is
 * rebuilt from them. A mismatch returns false before the result is written, so the caller's frame
 * is then unchanged. Crops count from the picture's corner, and the padding before that corner is
 * added last.
 */
#include "ipu_source_frame.h"

#include <gst/allocators/allocators.h>

#include "ipu_allocator.h"

namespace {

struct PlaneLayout {
  guint64 offset[3];
  guint64 stride[3];
  guint64 width;
  guint64 height;
};

PlaneLayout LayoutOf(GstBuffer* buffer, const GstVideoInfo& info) {
  PlaneLayout layout{};
  const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
  for (int plane = 0; plane < 3; ++plane) {
    if (meta != nullptr) {
      layout.offset[plane] = meta->offset[plane];
      layout.stride[plane] = static_cast<guint64>(meta->stride[plane]);
    } else {
      layout.offset[plane] = GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
      layout.stride[plane] =
          static_cast<guint64>(GST_VIDEO_INFO_PLANE_STRIDE(&info, plane));
    }
  }
  layout.width = meta != nullptr ? meta->width : GST_VIDEO_INFO_WIDTH(&info);
  layout.height = meta != nullptr ? meta->height : GST_VIDEO_INFO_HEIGHT(&info);
  return layout;
}

}  // namespace

GstVideoRectangle PictureCrop(GstBuffer* buffer, const GstVideoInfo& info) {
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  GstVideoRectangle crop{0, 0, width, height};
  const GstVideoCropMeta* meta = gst_buffer_get_video_crop_meta(buffer);
  if (meta == nullptr) return crop;
  // The caps give the cropped size; the frame in memory is the one that
  // the video meta describes, around it.
  const GstVideoMeta* video = gst_buffer_get_video_meta(buffer);
  const guint64 frameWidth =
      video != nullptr ? video->width : static_cast<guint64>(width);
  const guint64 frameHeight =
      video != nullptr ? video->height : static_cast<guint64>(height);
  // Widened to 64 bits first: a 32-bit x + width could wrap and pass the bounds check.
  const guint64 right = guint64{meta->x} + meta->width;
  const guint64 bottom = guint64{meta->y} + meta->height;
  if (meta->width == 0 || meta->height == 0 || right > frameWidth ||
      bottom > frameHeight) {
    return crop;
  }
  return GstVideoRectangle{static_cast<int>(meta->x), static_cast<int>(meta->y),
                           static_cast<int>(meta->width),
                           static_cast<int>(meta->height)};
}

bool FindIpuSourceFrame(GstBuffer* buffer, const GstVideoInfo& info,
                        const GstVideoRectangle& crop, IpuSourceFrame* frame) {
  // Plane offsets count from the buffer's start, which is the memory's first byte only when there
  // is a single memory.
  if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420 ||
      gst_buffer_n_memory(buffer) != 1) {
    return false;
  }
  GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
  if (!gst_is_phys_memory(memory)) return false;

  const PlaneLayout l = LayoutOf(buffer, info);
  const guint64 lumaStride = l.stride[0];
  const guint64 chromaStride = l.stride[1];
  // The zero test comes first because the stride divides below.
  if (lumaStride == 0 || l.stride[2] != chromaStride ||
      lumaStride != 2 * chromaStride) {
    return false;
  }
  // The picture's corner inside the padded luma plane.
  const guint64 top = l.offset[0] / lumaStride;
  const guint64 left = l.offset[0] % lumaStride;
  if (top % 2 != 0 || left % 2 != 0) return false;
  // The U offset points at the picture's chroma corner, so taking that corner off leaves the luma
  // plane's size. With strides 64 and 32 and offsets 136 and 3108, top is 2, left 8 and the corner
  // 36, leaving 3072 bytes, or 48 rows.
  const guint64 chromaCorner = top / 2 * chromaStride + left / 2;
  // Keeps the unsigned subtraction below from wrapping.
  if (l.offset[1] < chromaCorner) return false;
  const guint64 lumaBytes = l.offset[1] - chromaCorner;
  if (lumaBytes % lumaStride != 0) return false;
  const guint64 rows = lumaBytes / lumaStride;
  // Rows may exceed top plus height, the rest being bottom padding. In the example above V must
  // start at 3108 + 32 * 24 = 3876.
  if (rows % 2 != 0 || rows < top + l.height || left + l.width > lumaStride ||
      l.offset[2] != l.offset[1] + chromaStride * (rows / 2)) {
    return false;
  }
  const guint64 frameBytes = lumaBytes + 2 * chromaStride * (rows / 2);
  if (frameBytes > memory->size) return false;

  const std::uint32_t phys = OrvIpuPhysicalAddress(memory);
  // Zero is how OrvIpuPhysicalAddress reports an address out of reach. The other limits keep the
  // 32-bit casts below exact.
  if (phys == 0 || phys + frameBytes > G_MAXUINT32 || rows > G_MAXUINT32 ||
      lumaStride > G_MAXUINT32) {
    return false;
  }

  // Signs are checked before the casts: x = -1 with w = 2 would wrap to a sum of 1 and pass.
  if (crop.x < 0 || crop.y < 0 || crop.w <= 0 || crop.h <= 0 ||
      static_cast<guint64>(crop.x) + static_cast<guint64>(crop.w) > l.width ||
      static_cast<guint64>(crop.y) + static_cast<guint64>(crop.h) > l.height) {
    return false;
  }
  frame->phys = phys;
  frame->width = static_cast<std::uint32_t>(lumaStride);
  frame->height = static_cast<std::uint32_t>(rows);
  frame->cropX =
      static_cast<std::uint32_t>(left) + static_cast<std::uint32_t>(crop.x);
  frame->cropY =
      static_cast<std::uint32_t>(top) + static_cast<std::uint32_t>(crop.y);
  frame->cropWidth = static_cast<std::uint32_t>(crop.w);
  frame->cropHeight = static_cast<std::uint32_t>(crop.h);
  return true;
}
