# Checks that orv-play's folders depend one way and that the host library
# lies below them all: every `#include "..."` of a file in
# tools/orv-play/<folder>/ names its own folder, a folder below it, the host
# library or a header from outside both (the public header, the IPU
# boundary, the stand-in's control header); and no file of host/ includes
# any of the player's. The layers, lowest first:
#
#   host     the frame pool in IPU memory, decoding into it, colours and
#            orientation; it sees the public header and the IPU boundary
#   input    the sources of frames: a file through libav, the built-in clip
#   base     the command line, the IPU's emulation, images, the files being
#            written                               (on input: --version
#                                                   names libav's versions)
#   run      the run and its two clocks: the render and display sides, the
#            loop, the request tracker, the log, progress, the stop signals
#   output   what the player writes: the analysis, the summary and JSON,
#            pictures, the output folder, libav's messages   (on run)
#   window   the SDL window and the windowed run             (on run)
#   player   the files at the folder's top, main.cc and the player that
#            puts a run together                              (on all)
#
#   cmake -DPLAYER_DIR=<tools/orv-play> -DHOST_DIR=<host>
#         -P check_player_layers.cmake
#
# A folder that is not in the table fails the check too, so that a new one
# gets its place in the order.

cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED PLAYER_DIR OR NOT DEFINED HOST_DIR)
  message(FATAL_ERROR
    "check_player_layers.cmake needs -DPLAYER_DIR=... -DHOST_DIR=...")
endif()

set(below_host "")
set(below_input host)
set(below_base host input)
set(below_run host input base)
set(below_output host input base run)
set(below_window host input base run)
set(below_player host input base run output window)
set(folders input base run output window)
# Headers from outside both trees, by their first folder; a bare name that
# is neither the player's nor the host library's own is the public header.
set(outside_host orv_ipu)
set(outside_player orv_ipu ipusim)

# The layer of the header `header` included by a file of layer `layer`, or
# "outside".
function(layer_of_header header layer result)
  if(header MATCHES "/")
    string(REGEX MATCH "^[^/]+" first "${header}")
    if(first IN_LIST folders)
      set(${result} ${first} PARENT_SCOPE)
    elseif(first STREQUAL "orv_host")
      set(${result} host PARENT_SCOPE)
    elseif((layer STREQUAL "host" AND first IN_LIST outside_host) OR
           (NOT layer STREQUAL "host" AND first IN_LIST outside_player))
      set(${result} outside PARENT_SCOPE)
    else()
      set(${result} unknown PARENT_SCOPE)
    endif()
  elseif(EXISTS ${PLAYER_DIR}/${header})
    set(${result} player PARENT_SCOPE)
  elseif(layer STREQUAL "host")
    # The host library's private headers, beside its sources.
    set(${result} host PARENT_SCOPE)
  else()
    set(${result} outside PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
file(GLOB_RECURSE player_files RELATIVE ${PLAYER_DIR}
  ${PLAYER_DIR}/*.h ${PLAYER_DIR}/*.cc)
file(GLOB_RECURSE host_files RELATIVE ${HOST_DIR}
  ${HOST_DIR}/*.h ${HOST_DIR}/*.cc)
set(entries "")
foreach(file IN LISTS player_files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(folder STREQUAL file)
    list(APPEND entries "player|${PLAYER_DIR}|${file}|")
  elseif(folder IN_LIST folders)
    list(APPEND entries "${folder}|${PLAYER_DIR}|${file}|")
  else()
    list(APPEND violations "${file}: not in a known layer")
  endif()
endforeach()
foreach(file IN LISTS host_files)
  list(APPEND entries "host|${HOST_DIR}|${file}|host/")
endforeach()

foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 layer)
  list(GET parts 1 dir)
  list(GET parts 2 file)
  list(LENGTH parts fields)
  set(label ${file})
  if(fields GREATER 3)
    list(GET parts 3 prefix)
    set(label ${prefix}${file})
  endif()
  file(STRINGS ${dir}/${file} includes
    REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" header "${line}")
    layer_of_header("${header}" ${layer} target)
    if(target STREQUAL layer OR target STREQUAL "outside" OR
       target IN_LIST below_${layer})
      continue()
    endif()
    list(APPEND violations "${label}: includes \"${header}\"")
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the layer order:\n  ${text}")
endif()
list(LENGTH entries count)
message(STATUS "${count} files of the player and the host library include one way")
