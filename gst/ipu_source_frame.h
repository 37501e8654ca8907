// FindIpuSourceFrame: where a buffer's I420 frame lies for the IPU, when
// it lies as the IPU reads source frames: one block of physical memory with
// the three planes one after another, chroma rows half as long as the luma
// rows and half as many. Any padding that the producer left around the
// picture (GstVideoMeta's offsets) becomes part of the IPU's frame, and the
// picture, cut to a crop rectangle, the IPU's crop.
//
// Thread-safety: a pure function of the buffer it reads.

#ifndef ORV_GST_IPU_SOURCE_FRAME_H_
#define ORV_GST_IPU_SOURCE_FRAME_H_

#include <gst/video/video.h>

#include <cstdint>

struct IpuSourceFrame {
  std::uint32_t phys;    // device address of the block's first byte
  std::uint32_t width;   // luma row length in memory, pixels
  std::uint32_t height;  // luma rows in memory
  std::uint32_t cropX;   // the picture within them
  std::uint32_t cropY;
  std::uint32_t cropWidth;
  std::uint32_t cropHeight;
};

// The part of the frame that the buffer's GstVideoCropMeta keeps, or the
// whole picture of `info` where it has none or one that reaches outside the
// frame in memory (GstVideoMeta's size where the buffer has one, which is
// larger than the caps' when upstream crops by meta).
GstVideoRectangle PictureCrop(GstBuffer* buffer, const GstVideoInfo& info);

// `info` gives the layout where the buffer carries no GstVideoMeta; `crop`
// is a rectangle of the picture. False when the frame is not in that layout,
// not in physical memory that the IPU can address, or the crop reaches
// outside the picture.
bool FindIpuSourceFrame(GstBuffer* buffer, const GstVideoInfo& info,
                        const GstVideoRectangle& crop, IpuSourceFrame* frame);

#endif  // ORV_GST_IPU_SOURCE_FRAME_H_
