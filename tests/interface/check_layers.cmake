# Checks that the library's folders depend one way: every `#include "..."`
# of a file in src/<folder>/ names its own folder, a folder below it, or a
# header from outside the library's tree (the public header, the IPU
# boundary). The layers, lowest first:
#
#   base      the mutex and its lock holder, the thread-safety annotations
#   buffer    the output buffers, handed from the render side to the display
#             side and read by the copy-out
#   render    requests, the render thread, the IPU task  (on buffer)
#   present   the display queue and pacing               (on buffer)
#   blit      the pixel copy-out and format counts       (on buffer)
#   context   the render context and the six exported functions (on all)
#
# render, present and blit stand side by side: none includes another.
#
#   cmake -DSOURCE_DIR=<src> -P check_layers.cmake
#
# A folder that is not in the table fails the check too, so that a new one
# gets its place in the order.

cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR=...")
endif()

set(below_base "")
set(below_buffer base)
set(below_render base buffer)
set(below_present base buffer)
set(below_blit base buffer)
set(below_context base buffer render present blit)
set(layers base buffer render present blit context)
# Headers from outside src/ that every layer may include.
set(outside orv_ipu)

set(violations "")
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cc)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(folder STREQUAL file OR NOT folder IN_LIST layers)
    list(APPEND violations "${file}: not in a known layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes
    REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      # A header beside the public one, found on the include path.
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(target STREQUAL folder OR target IN_LIST below_${folder} OR
       target IN_LIST outside)
      continue()
    endif()
    list(APPEND violations "${file}: includes \"${header}\"")
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the layer order:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files include one way")
