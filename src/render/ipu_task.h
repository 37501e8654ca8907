// One IPU conversion: the task records for a request and an output buffer,
// and the set-up, run and teardown of the task that converts the request's
// cropped I420 frame into the buffer.
//
// Thread-safety: any thread. RunIpuTask holds the process-wide TaskLock
// through the three task calls and through nothing else, so tasks of
// different contexts never exist at the same time.

#ifndef ORV_SRC_RENDER_IPU_TASK_H_
#define ORV_SRC_RENDER_IPU_TASK_H_

#include "buffer/output_buffer.h"
#include "orv_ipu/ipu_lib.h"
#include "render/frame_request.h"

namespace orv {

// The source side: the whole frame, the crop rectangle (its edges cut to
// 16 bits, its height to a multiple of 4) and the frame's device address.
IpuTaskInput TaskInputFor(const FrameRequest& request);

// The destination side: the buffer's memory as laid out (stride x height)
// and the window that receives the picture (width x height cut to a
// multiple of 4) at its top-left corner.
IpuTaskOutput TaskOutputFor(const OutputBuffer& buffer);

// Converts `request`'s frame into `buffer`. false when the library could not
// set the task up or refused the conversion; then the buffer holds no
// picture of this frame.
bool RunIpuTask(const FrameRequest& request, const OutputBuffer& buffer);

}  // namespace orv

#endif  // ORV_SRC_RENDER_IPU_TASK_H_
