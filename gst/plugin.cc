// The plugin orvipu: the IPU's converter as a GStreamer element, and the
// video sink that puts it in front of the display.

#include <gst/gst.h>

#include "ipu_allocator.h"
#include "orvipuconvert.h"
#include "orvipusink.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
  OrvIpuAllocatorRegister();
  return GST_ELEMENT_REGISTER(orvipuconvert, plugin) &&
         GST_ELEMENT_REGISTER(orvipusink, plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orvipu,
                  "Video conversion and scaling on the IPU", PluginInit,
                  ORV_GST_PLUGIN_VERSION, "Proprietary", "orv-ipu-render",
                  "orv-ipu-render")
