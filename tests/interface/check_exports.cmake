# Checks that a render library exports exactly the six functions of
# OrvIpuRender, as defined functions with the mangled names that players
# look up, and no other dynamic symbol.
#
#   cmake -DNM=<nm> -DLIBRARY=<liborv_ipu_render.so> -DPOINTER_BYTES=<4|8>
#         -P check_exports.cmake
#
# No symbol of the toolchain or runtime is allowed either: the library's
# version script binds everything but OrvIpuRender:: locally, which also
# removes what some linkers add on their own (_init, _fini, _edata, _end,
# __bss_start), and it names no version node, so no absolute version symbol
# appears.

cmake_minimum_required(VERSION 3.20)

foreach(input NM LIBRARY POINTER_BYTES)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_exports.cmake needs -D${input}=...")
  endif()
endforeach()

# SendMessage's `data` is std::uintptr_t: unsigned int (j) on 32-bit
# targets, unsigned long (m) on 64-bit Linux.
if(POINTER_BYTES EQUAL 4)
  set(uintptr_code j)
elseif(POINTER_BYTES EQUAL 8)
  set(uintptr_code m)
else()
  message(FATAL_ERROR "No mangling known for ${POINTER_BYTES}-byte pointers")
endif()

set(expected
  _ZN12OrvIpuRender15AttachIpuRenderEPvS0_
  _ZN12OrvIpuRender15DetachIpuRenderEPvS0_
  _ZN12OrvIpuRender21GetDisplayQueueLengthEPv
  _ZN12OrvIpuRender11SendMessageEPvjj${uintptr_code}
  _ZN12OrvIpuRender10OrvIpuBlitEPvjjS0_
  _ZN12OrvIpuRender17OrvIpuBlitRGBAPicEPvjjS0_
)

execute_process(
  COMMAND ${NM} --dynamic --defined-only --portability ${LIBRARY}
  OUTPUT_VARIABLE table
  ERROR_VARIABLE nm_errors
  RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${nm_errors}")
endif()

# Portable format: one "name type [value [size]]" line per symbol.
set(problems "")
set(found "")
string(REGEX MATCHALL "[^\n]+" lines "${table}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ ]+) ([^ ]) ")
    string(APPEND problems "  unreadable line of nm: ${line}\n")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  set(type ${CMAKE_MATCH_2})
  if(NOT name IN_LIST expected)
    string(APPEND problems "  unexpected export: ${name} (${type})\n")
  elseif(NOT type STREQUAL "T")
    string(APPEND problems
      "  ${name} is exported as type ${type}, not as a defined function (T)\n")
  else()
    list(APPEND found ${name})
  endif()
endforeach()

foreach(name IN LISTS expected)
  if(NOT name IN_LIST found)
    string(APPEND problems "  missing export: ${name}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "Exports of ${LIBRARY}:\n${problems}")
endif()
list(LENGTH found count)
message(STATUS "${LIBRARY} exports exactly the ${count} functions of OrvIpuRender")
