// SourceColoursOf: the Y'CbCr matrix and range of I420 video from its caps'
// colorimetry, for the host library's correction to what the IPU converts.
// A matrix the caps leave open is guessed from the picture's size, as
// players do.
//
// Thread-safety: a pure function of its argument.

#ifndef ORV_GST_SOURCE_COLOURS_H_
#define ORV_GST_SOURCE_COLOURS_H_

#include <gst/video/video.h>

#include "orv_host/colour_correction.h"

OrvHost::YuvSource SourceColoursOf(const GstVideoInfo& info);

#endif  // ORV_GST_SOURCE_COLOURS_H_
