# GStreamer 1.22 for the plugin in gst/ and its tests, from pkg-config:
#
#   orv::gstreamer        core, base classes, video and allocators libraries
#   orv::gstreamer_check  GstHarness (gstreamer-check)
#   orv::gstreamer_app    appsrc and appsink (gstreamer-app)
#
# ORV_GSTREAMER_FOUND is set when orv::gstreamer exists.
#
# Debian 12's development package of the base libraries
# (libgstreamer-plugins-base1.0-dev) is installed for one architecture at a
# time. Where it is there for another one (armhf, for the cross build) its
# headers serve this one too, since they are the same for every
# architecture; the libraries are then taken by their sonames from the
# runtime packages.

set(ORV_GSTREAMER_FOUND OFF)
find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  return()
endif()
pkg_check_modules(ORV_GST QUIET IMPORTED_TARGET GLOBAL
                  gstreamer-1.0>=1.22 gstreamer-base-1.0)
if(NOT ORV_GST_FOUND)
  return()
endif()
pkg_check_modules(ORV_GST_CHECK QUIET IMPORTED_TARGET GLOBAL gstreamer-check-1.0)

pkg_check_modules(ORV_GST_PB QUIET IMPORTED_TARGET GLOBAL
                  gstreamer-video-1.0 gstreamer-allocators-1.0)
pkg_check_modules(ORV_GST_APP QUIET IMPORTED_TARGET GLOBAL gstreamer-app-1.0)
if(ORV_GST_PB_FOUND)
  add_library(orv_gst_base_libraries INTERFACE)
  target_link_libraries(orv_gst_base_libraries INTERFACE PkgConfig::ORV_GST_PB)
  if(ORV_GST_APP_FOUND)
    add_library(orv::gstreamer_app ALIAS PkgConfig::ORV_GST_APP)
  endif()
else()
  find_path(ORV_GST_VIDEO_INCLUDE_DIR gst/video/video.h
            HINTS ${ORV_GST_INCLUDE_DIRS})
  find_library(ORV_GST_VIDEO_LIBRARY NAMES gstvideo-1.0 libgstvideo-1.0.so.0)
  find_library(ORV_GST_ALLOCATORS_LIBRARY
               NAMES gstallocators-1.0 libgstallocators-1.0.so.0)
  find_library(ORV_GST_APP_LIBRARY NAMES gstapp-1.0 libgstapp-1.0.so.0)
  if(NOT ORV_GST_VIDEO_INCLUDE_DIR OR NOT ORV_GST_VIDEO_LIBRARY OR
     NOT ORV_GST_ALLOCATORS_LIBRARY)
    return()
  endif()
  message(STATUS "GStreamer's base libraries by soname, headers from "
                 "${ORV_GST_VIDEO_INCLUDE_DIR}")
  add_library(orv_gst_base_libraries INTERFACE)
  target_include_directories(orv_gst_base_libraries SYSTEM INTERFACE
                             ${ORV_GST_VIDEO_INCLUDE_DIR})
  target_link_libraries(orv_gst_base_libraries INTERFACE
                        ${ORV_GST_VIDEO_LIBRARY} ${ORV_GST_ALLOCATORS_LIBRARY})
  if(ORV_GST_APP_LIBRARY)
    add_library(orv_gst_app INTERFACE)
    target_link_libraries(orv_gst_app INTERFACE ${ORV_GST_APP_LIBRARY})
    add_library(orv::gstreamer_app ALIAS orv_gst_app)
  endif()
endif()

add_library(orv_gstreamer INTERFACE)
target_link_libraries(orv_gstreamer INTERFACE
                      orv_gst_base_libraries PkgConfig::ORV_GST)
add_library(orv::gstreamer ALIAS orv_gstreamer)
if(ORV_GST_CHECK_FOUND)
  add_library(orv::gstreamer_check ALIAS PkgConfig::ORV_GST_CHECK)
endif()
set(ORV_GSTREAMER_FOUND ON)
