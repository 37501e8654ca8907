# Runs the command given after the script and fails unless it exits with
# EXPECT: a test of a refusal that must be a usage error, not any failure.
#
#   cmake -DEXPECT=2 -P exit_status.cmake PROGRAM ARGUMENT...

set(command "")
set(after_script FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE ${last})
  if(after_script)
    list(APPEND command "${CMAKE_ARGV${index}}")
  elseif(CMAKE_ARGV${index} STREQUAL CMAKE_SCRIPT_MODE_FILE OR
         CMAKE_ARGV${index} MATCHES "exit_status\\.cmake$")
    set(after_script TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "exit_status.cmake: no command after the script")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status
  OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status STREQUAL "${EXPECT}")
  message(FATAL_ERROR "${command} exited with ${status}, not ${EXPECT}:\n${output}")
endif()
