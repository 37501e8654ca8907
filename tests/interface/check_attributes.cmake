# Checks that a 32-bit ARM render library is marked for the armhf baseline:
# ARMv7 with VFPv3-D16 and no NEON, although its NEON rows are in it. Those
# run only on cores that have NEON, so a tool that reads the marks must not
# turn the library away from a core without it.
#
#   cmake -DREADELF=<readelf> -DLIBRARY=<liborv_ipu_render.so>
#         -P check_attributes.cmake

cmake_minimum_required(VERSION 3.20)

foreach(input READELF LIBRARY)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_attributes.cmake needs -D${input}=...")
  endif()
endforeach()

# The marks are worth checking only with the NEON rows linked in.
execute_process(
  COMMAND ${READELF} --syms ${LIBRARY}
  OUTPUT_VARIABLE symbols
  ERROR_VARIABLE symbol_errors
  RESULT_VARIABLE symbol_result)
if(NOT symbol_result EQUAL 0)
  message(FATAL_ERROR "${READELF} --syms failed on ${LIBRARY}: ${symbol_errors}")
endif()
if(NOT symbols MATCHES "Rgb565ToBgr32RowNeon")
  message(FATAL_ERROR "${LIBRARY} holds no NEON rows (or no symbol table)")
endif()

execute_process(
  COMMAND ${READELF} --arch-specific ${LIBRARY}
  OUTPUT_VARIABLE marks
  ERROR_VARIABLE mark_errors
  RESULT_VARIABLE mark_result)
if(NOT mark_result EQUAL 0)
  message(FATAL_ERROR "${READELF} -A failed on ${LIBRARY}: ${mark_errors}")
endif()

set(problems "")
if(NOT marks MATCHES "Tag_CPU_arch: v7\n")
  string(APPEND problems "  Tag_CPU_arch is not v7\n")
endif()
if(NOT marks MATCHES "Tag_FP_arch: VFPv3-D16\n")
  string(REGEX MATCH "Tag_FP_arch: [^\n]*" fp "${marks}")
  string(APPEND problems "  wanted Tag_FP_arch: VFPv3-D16, found '${fp}'\n")
endif()
if(marks MATCHES "Tag_Advanced_SIMD_arch: ([^\n]*)")
  string(APPEND problems
    "  marked Tag_Advanced_SIMD_arch: ${CMAKE_MATCH_1}, wanted none\n")
endif()

if(problems)
  message(FATAL_ERROR "Build attributes of ${LIBRARY}:\n${problems}")
endif()
message(STATUS "${LIBRARY} is marked for ARMv7 with VFPv3-D16 and no NEON")
