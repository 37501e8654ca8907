// GstOrvIpuConvert (orvipuconvert): I420 video in, BGRx or RGB16 video out,
// converted and scaled by the IPU through a render context of the render
// library, one context per stream (from start to stop).
//
// Each input frame is queued with MsgQueueFrame by physical address, in
// place where it lies in physical memory in the IPU's layout (the pool this
// element proposes upstream gives such buffers), otherwise after a copy
// into IPU memory, which `copied-frames` counts. Several frames are in
// flight at once; each input buffer is held until the context's callback
// for it. Converted frames are taken with MsgNextFrame without a clock,
// since the pipeline's sink paces them, and copied with OrvIpuBlit rows
// into buffers from downstream's pool.
//
// Threads: the streaming thread queues, takes and copies; the context's
// render thread releases input buffers; flushes and state changes reset the
// context once the streaming thread has left it.

#ifndef ORV_GST_ORVIPUCONVERT_H_
#define ORV_GST_ORVIPUCONVERT_H_

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ORV_IPU_CONVERT (gst_orv_ipu_convert_get_type())
G_DECLARE_FINAL_TYPE(GstOrvIpuConvert, gst_orv_ipu_convert, GST,
                     ORV_IPU_CONVERT, GstBaseTransform)

GST_ELEMENT_REGISTER_DECLARE(orvipuconvert);

G_END_DECLS

#endif  // ORV_GST_ORVIPUCONVERT_H_
