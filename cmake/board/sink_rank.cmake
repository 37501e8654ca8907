# Checks that the board's plugin ranks orvipusink above the display sinks,
# as gst-inspect-1.0 shows it, so that playbin and autovideosink pick it.
# Where the board's build made no plugin (no GStreamer for its target), it
# says so, which the test takes as skipped.
#
#   cmake -DPLUGIN=.../libgstorvipu.so -DREGISTRY=... -P sink_rank.cmake

if(NOT EXISTS "${PLUGIN}")
  message("sink rank: no plugin built here (${PLUGIN})")
  return()
endif()
get_filename_component(plugin_dir "${PLUGIN}" DIRECTORY)
# Only this plugin in a registry of its own, scanned in this process.
set(ENV{GST_PLUGIN_SYSTEM_PATH_1_0} "")
set(ENV{GST_PLUGIN_PATH_1_0} "${plugin_dir}")
set(ENV{GST_REGISTRY_FORK} "no")
set(ENV{GST_REGISTRY_1_0} "${REGISTRY}")
execute_process(COMMAND gst-inspect-1.0 orvipusink RESULT_VARIABLE status
  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gst-inspect-1.0 orvipusink failed (${status}):\n"
                      "${output}${errors}")
endif()
if(NOT output MATCHES "\n +Rank +primary \\+ 1 \\(257\\)\n")
  string(REGEX MATCH "\n +Rank[^\n]*" rank "${output}")
  message(FATAL_ERROR "orvipusink is not ranked primary + 1:${rank}")
endif()
