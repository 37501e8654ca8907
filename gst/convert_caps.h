// The caps of orvipuconvert: what each side takes, and the output size
// chosen for an input, keeping the picture's display aspect as videoscale
// does.
//
// Sizes: the IPU takes source frames of MinSourceSize..MaxSourceSize pixels
// and rows, and the render library converts to its public header's
// MinOutputSize..MaxOutputSize each way. The output formats are the two that OrvIpuBlit writes: 32-bit
// words 0xFFRRGGBB (BGRx in memory) and RGB565 words (RGB16).
//
// Thread-safety: pure functions of their arguments.

#ifndef ORV_GST_CONVERT_CAPS_H_
#define ORV_GST_CONVERT_CAPS_H_

#include <gst/gst.h>

constexpr int MinSourceSize = 4;     // pixels or rows
constexpr int MaxSourceSize = 4096;  // pixels or rows

// Pad template caps.
GstCaps* SinkTemplateCaps();
GstCaps* SrcTemplateCaps();

// The caps on the other side of `caps` going `direction` (the side `caps`
// belong to), limited by `filter` when it is given.
GstCaps* TransformConvertCaps(GstPadDirection direction, GstCaps* caps,
                              GstCaps* filter);

// Fixes `othercaps` (taken over) for the fixed input `caps`: a size that
// keeps the input's display aspect within what `othercaps` allow, the
// input's pixel aspect where it is free, then the first format.
GstCaps* FixateOutputCaps(GstCaps* caps, GstCaps* othercaps);

#endif  // ORV_GST_CONVERT_CAPS_H_
