# Checks that clang enforces the library's lock annotations: the fixture
# makes an IPU task call, and compiles with -Wthread-safety -Werror when it
# holds the task lock and fails, naming the lock, when it does not.
#
#   cmake -DCXX=<clang++> -DINCLUDES=<dir;dir...> -DFIXTURE=<file.cc>
#         -P check_locking.cmake

cmake_minimum_required(VERSION 3.20)

foreach(input CXX INCLUDES FIXTURE)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_locking.cmake needs -D${input}=...")
  endif()
endforeach()

set(flags -std=c++17 -fsyntax-only -Wthread-safety -Werror)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()

execute_process(COMMAND ${CXX} ${flags} -DORV_HOLD_LOCK ${FIXTURE}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the call under the lock was rejected:\n${output}")
endif()

execute_process(COMMAND ${CXX} ${flags} ${FIXTURE}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the call without the lock was accepted")
endif()
if(NOT output MATCHES "requires holding mutex 'TaskLock\\(\\)'")
  message(FATAL_ERROR "the call without the lock failed otherwise:\n${output}")
endif()
message(STATUS "the lock checks hold")
