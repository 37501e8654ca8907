# The player's tests leave nothing in the temporary directory: neither a run
# that only lists them (as CTest's discovery does) nor one that runs a test
# writing scratch files.
#
#   cmake -DTESTS=orv_play_tests -DDIR=scratch -P scratch_check.cmake

file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
foreach(arguments "--gtest_list_tests" "--gtest_filter=Y4mInputTest.*")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "TEST_TMPDIR=${DIR}/" ${TESTS} ${arguments}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TESTS} ${arguments} failed:\n${output}")
  endif()
  file(GLOB left "${DIR}/*")
  if(left)
    message(FATAL_ERROR "${TESTS} ${arguments} left ${left}")
  endif()
endforeach()
file(REMOVE_RECURSE "${DIR}")
