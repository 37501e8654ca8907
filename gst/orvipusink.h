// GstOrvIpuSink (orvipusink): a video sink for the board's players, a bin
// of orvipuconvert and the platform's display sink, so that playbin and
// autovideosink put the IPU between the decoder and the display.
//
// The display sink is made when the bin goes to READY: the one named by
// `video-sink`, or the first of the platform's (display_sinks.h) that
// reaches READY; it goes again at NULL. Once it has opened its display
// (READY to PAUSED) the display's mode, where it has one (KMS's display
// size, the framebuffer's visible size), fixes the size the IPU makes of
// each stream's caps (display_fit.h), through a capsfilter between the two;
// the format comes from the sink's caps (RGB16 for a 16-bit framebuffer).
// A desktop's window takes the picture at its own size.
//
// Children, for GstChildProxy: "convert" (orvipuconvert), "filter"
// (capsfilter) and "sink" (the display sink). The display sink's `sync`,
// `max-lateness` and `qos` are properties of the bin, and orvipuconvert's
// `copied-frames` too.
//
// Threads: properties from any thread; the display sink is made and
// dropped by state changes; the caps probe runs on the streaming thread.

#ifndef ORV_GST_ORVIPUSINK_H_
#define ORV_GST_ORVIPUSINK_H_

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ORV_IPU_SINK (gst_orv_ipu_sink_get_type())
G_DECLARE_FINAL_TYPE(GstOrvIpuSink, gst_orv_ipu_sink, GST, ORV_IPU_SINK, GstBin)

GST_ELEMENT_REGISTER_DECLARE(orvipusink);

G_END_DECLS

#endif  // ORV_GST_ORVIPUSINK_H_
