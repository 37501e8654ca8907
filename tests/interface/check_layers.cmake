# Checks that the folders of one or more trees include one way, by a table
# of their layers:
#
#   cmake -DTABLE=<layers/NAME.cmake> -D<tree>_DIR=<folder>... -P check_layers.cmake
#
# The table, a CMake file, sets:
#   trees              the trees, each given as -D<tree>_DIR on the command
#                      line (so that a fixture can stand in for a tree)
#   <tree>_name        how the tree's files are named in the report
#   <tree>_layers      the tree's first-level folders, each a layer; or
#   <tree>_layer       the one layer of every file of the tree
#   <tree>_top         the layer of the files at the tree's top, if any
#   below_<layer>      the layers that <layer> may include besides itself
#   alias_<prefix>     the layer of the headers included as "<prefix>/..."
#                      from elsewhere (a library's public folder)
#   outside            prefixes of headers from outside every tree, which
#                      any file may include; <tree>_outside, more for one tree
#   <tree>_skip        regular expressions of the tree's paths that are not
#                      checked (fixtures, trees of their own)
#   exceptions         reported lines that are allowed, each with its reason
#                      beside it in the table; one that no include needs any
#                      more fails the check, so that it is taken out
#
# Every `#include "..."` of a .h or .cc file is placed: a header that is a
# file of a tree, found the way the include paths find it, has that file's
# layer; else its first folder gives it, through an alias, the outside
# prefixes or the includer's own tree's layers; a bare name is the
# includer's own, a file at its tree's top, another folder's file found
# through the include path, or else a header beside the public one. A file
# includes its own layer and the layers below it; anything else is reported
# as "<file>: includes "<header>"". A file in no layer fails the check too,
# so that a new folder gets its place in the table.

cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED TABLE)
  message(FATAL_ERROR "check_layers.cmake needs -DTABLE=<table.cmake>")
endif()
include(${TABLE})
foreach(tree IN LISTS trees)
  if(NOT DEFINED ${tree}_DIR)
    message(FATAL_ERROR "check_layers.cmake: ${TABLE} needs -D${tree}_DIR=...")
  endif()
  if(NOT DEFINED ${tree}_name)
    set(${tree}_name ${tree})
  endif()
endforeach()

# The layer of `file`, relative to the top of `tree`; "" for none.
function(layer_of_file tree file result)
  if(DEFINED ${tree}_layer)
    set(${result} ${${tree}_layer} PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(folder STREQUAL file)
    set(${result} "${${tree}_top}" PARENT_SCOPE)
  elseif(folder IN_LIST ${tree}_layers)
    set(${result} ${folder} PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

# The layer of `header` as a file of `tree` in `layer` includes it, or
# "outside" for a header from outside every tree, or "" for none known.
function(layer_of_header tree file layer header result)
  set(found "")
  if(header MATCHES "/")
    foreach(other IN LISTS trees)
      if(EXISTS ${${other}_DIR}/${header})
        layer_of_file(${other} ${header} found)
        set(${result} "${found}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
    string(REGEX MATCH "^[^/]+" first "${header}")
    if(DEFINED alias_${first})
      set(found ${alias_${first}})
    elseif(first IN_LIST outside OR first IN_LIST ${tree}_outside)
      set(found outside)
    elseif(first IN_LIST ${tree}_layers)
      set(found ${first})
    endif()
    set(${result} "${found}" PARENT_SCOPE)
    return()
  endif()
  set(${result} outside PARENT_SCOPE)
  if(DEFINED ${tree}_layer)
    return()
  endif()
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT folder STREQUAL file AND EXISTS ${${tree}_DIR}/${folder}/${header})
    set(${result} ${layer} PARENT_SCOPE)
  elseif(EXISTS ${${tree}_DIR}/${header})
    layer_of_file(${tree} ${header} found)
    set(${result} "${found}" PARENT_SCOPE)
  else()
    foreach(other IN LISTS ${tree}_layers)
      if(EXISTS ${${tree}_DIR}/${other}/${header})
        set(${result} ${other} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
endfunction()

set(violations "")
set(count 0)
foreach(tree IN LISTS trees)
  set(dir ${${tree}_DIR})
  file(GLOB_RECURSE files RELATIVE ${dir} ${dir}/*.h ${dir}/*.cc)
  foreach(skip IN LISTS ${tree}_skip)
    list(FILTER files EXCLUDE REGEX "${skip}")
  endforeach()
  foreach(file IN LISTS files)
    math(EXPR count "${count} + 1")
    set(label ${${tree}_name}/${file})
    layer_of_file(${tree} ${file} layer)
    if(layer STREQUAL "")
      list(APPEND violations "${label}: not in a known layer")
      continue()
    endif()
    file(STRINGS ${dir}/${file} includes
      REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" header "${line}")
      layer_of_header(${tree} ${file} ${layer} "${header}" target)
      if(target STREQUAL layer OR target STREQUAL "outside" OR
         (NOT target STREQUAL "" AND target IN_LIST below_${layer}))
        continue()
      endif()
      list(APPEND violations "${label}: includes \"${header}\"")
    endforeach()
  endforeach()
endforeach()

foreach(exception IN LISTS exceptions)
  list(FIND violations "${exception}" at)
  if(at EQUAL -1)
    list(APPEND violations "no longer needed, take it out of ${TABLE}: ${exception}")
  else()
    list(REMOVE_AT violations ${at})
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the layer order:\n  ${text}")
endif()
list(JOIN trees ", " names)
message(STATUS "${count} files of ${names} include one way")
