# Every test of the build in BUILD_DIR has a label (cmake/OrvTestLabels.cmake
# gives them), the ones that gtest_discover_tests finds when CTest runs too:
# CTest lists them all, as it would run them, with their properties.
#
#   cmake -DCTEST=ctest -DBUILD_DIR=build/gcc -P check_labels.cmake

execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} --show-only=json-v1
  OUTPUT_VARIABLE json RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed: ${errors}")
endif()

string(JSON count LENGTH "${json}" tests)
set(unlabelled "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${json}" tests ${index} name)
  set(labelled FALSE)
  string(JSON properties ERROR_VARIABLE none GET "${json}" tests ${index} properties)
  if(NOT none)
    string(JSON properties_count LENGTH "${properties}")
    if(properties_count GREATER 0)
      math(EXPR last_property "${properties_count} - 1")
      foreach(property RANGE ${last_property})
        string(JSON key GET "${properties}" ${property} name)
        if(key STREQUAL "LABELS")
          set(labelled TRUE)
        endif()
      endforeach()
    endif()
  endif()
  if(NOT labelled)
    list(APPEND unlabelled ${name})
  endif()
endforeach()

if(count LESS 2)
  message(FATAL_ERROR "CTest listed ${count} tests in ${BUILD_DIR}")
endif()
if(unlabelled)
  list(JOIN unlabelled "\n  " unlabelled)
  message(FATAL_ERROR "Tests without a label (give their folder, target or "
    "name a rule in cmake/OrvTestLabels.cmake):\n  ${unlabelled}")
endif()
message(STATUS "All ${count} tests have labels")
