// GstOrvIpuBufferPool: a video buffer pool whose buffers are I420 frames in
// IPU memory, each one block laid out as the IPU reads a frame: the three
// planes one after another, the chroma rows half as long as the luma rows.
//
// It is GstVideoBufferPool with the IPU allocator in every configuration
// and, where the buffers carry GstVideoMeta (so that a producer reads the
// strides from them), at least the alignment that keeps that layout for any
// width: luma rows a multiple of 16 bytes, chroma rows of 8, and padding of
// even rows and columns. Without video meta the layout is the caps' own,
// which is the IPU's for widths that are a multiple of 8.
//
// Where the IPU has no memory left, a buffer of a pool made with
// `systemFallback` goes into system memory in the
// same layout instead (said once on the debug category `orvipubufferpool`);
// such buffers, and those whose memory an allocator's copy still reads, are
// not reused.
//
// Thread-safety: as every GstBufferPool.

#ifndef ORV_GST_IPU_BUFFER_POOL_H_
#define ORV_GST_IPU_BUFFER_POOL_H_

#include <gst/video/video.h>

G_BEGIN_DECLS

#define GST_TYPE_ORV_IPU_BUFFER_POOL (gst_orv_ipu_buffer_pool_get_type())
G_DECLARE_FINAL_TYPE(GstOrvIpuBufferPool, gst_orv_ipu_buffer_pool, GST,
                     ORV_IPU_BUFFER_POOL, GstVideoBufferPool)

G_END_DECLS

// A new pool of I420 frames of `caps` with video meta and the alignment
// option, holding at least `minBuffers` and at most `maxBuffers` (0: no
// limit), configured but not active; buffers go into system memory when the
// IPU has none left only with `systemFallback`. Null when `caps` are not
// I420 video.
GstBufferPool* OrvIpuBufferPoolNew(GstCaps* caps, guint minBuffers,
                                   guint maxBuffers, bool systemFallback);

#endif  // ORV_GST_IPU_BUFFER_POOL_H_
