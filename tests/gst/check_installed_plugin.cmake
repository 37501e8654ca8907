# Installs the build into a fresh prefix and inspects the installed plugin
# with gst-inspect-1.0, finding it on GST_PLUGIN_PATH alone: no
# LD_LIBRARY_PATH, no system plugins, a registry of its own.
#
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DLIBDIR=<libdir>
#         -P check_installed_plugin.cmake

cmake_minimum_required(VERSION 3.20)

foreach(input BUILD_DIR WORK_DIR LIBDIR)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_installed_plugin.cmake needs -D${input}=...")
  endif()
endforeach()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
  --prefix ${prefix} RESULT_VARIABLE status OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed (${status}):\n${output}")
endif()
set(plugins ${prefix}/${LIBDIR}/gstreamer-1.0)
if(NOT EXISTS ${plugins}/libgstorvipu.so)
  message(FATAL_ERROR "no libgstorvipu.so in ${plugins}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
  GST_PLUGIN_PATH=${plugins} GST_PLUGIN_SYSTEM_PATH_1_0=
  GST_REGISTRY_1_0=${WORK_DIR}/registry.bin
  gst-inspect-1.0 orvipuconvert
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "Filename +${plugins}/libgstorvipu.so")
  message(FATAL_ERROR "gst-inspect-1.0 orvipuconvert failed (${status}):\n${output}")
endif()
message(STATUS "gst-inspect-1.0 finds the installed plugin in ${plugins}")
