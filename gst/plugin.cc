// The plugin orvipu: the IPU's converter as a GStreamer element.

#include <gst/gst.h>

#include "ipu_allocator.h"
#include "orvipuconvert.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
  OrvIpuAllocatorRegister();
  return GST_ELEMENT_REGISTER(orvipuconvert, plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orvipu,
                  "Video conversion and scaling on the IPU", PluginInit,
                  ORV_GST_PLUGIN_VERSION, "Proprietary", "orv-ipu-render",
                  "orv-ipu-render")
