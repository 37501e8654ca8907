# CTest labels for every test, given by rules here rather than by each
# test's author, so that a new test has its labels as soon as it is added:
#
#   ctest --preset gcc -L unit      the units, in seconds
#   ctest --preset gcc -LE slow     all but the tests that take wall-clock time
#
# A test's labels are those of the most specific folder rule for where it is
# added (or of a target rule, for the tests that gtest_discover_tests finds
# in that target), plus those of every name rule its name matches; they
# replace any LABELS that a folder gives its tests. A test that ends with
# none fails the configuration; tests/check_labels.cmake checks the
# discovered ones, which exist only when CTest runs.

# orv_test_labels(FOLDER path | TARGET name | NAMES regex LABELS label...)
function(orv_test_labels kind match)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LABELS")
  if(NOT kind MATCHES "^(FOLDER|TARGET|NAMES)$" OR NOT arg_LABELS)
    message(FATAL_ERROR "orv_test_labels(FOLDER|TARGET|NAMES match LABELS ...)")
  endif()
  list(JOIN arg_LABELS "," labels)
  set_property(GLOBAL APPEND PROPERTY ORV_TEST_LABEL_${kind} "${match}=${labels}")
endfunction()

orv_test_labels(FOLDER tests LABELS unit)
orv_test_labels(FOLDER tests/interface LABELS interface)
orv_test_labels(FOLDER tests/docs LABELS docs)
orv_test_labels(FOLDER tests/package LABELS package)
orv_test_labels(FOLDER tests/stress LABELS posix slow stress)
orv_test_labels(FOLDER tests/gst LABELS gst)
orv_test_labels(FOLDER tests/play LABELS play)
orv_test_labels(FOLDER fuzz LABELS fuzz slow)
# The render side's POSIX calls in hand: thread starts, joins, sleeps, locks.
orv_test_labels(TARGET orv_posix_tests LABELS posix)
# The render thread on its own, started and stopped by the tests.
orv_test_labels(NAMES "^RenderThread" LABELS posix)
# A real window under an X server, played in real time.
orv_test_labels(NAMES "^PlayWindowTest\\." LABELS window slow)

# Splits a rule as orv_test_labels stores it, "match=label,label", into its
# match and its list of labels.
function(orv_test_split_rule rule match_out labels_out)
  string(FIND "${rule}" "=" at REVERSE)
  string(SUBSTRING "${rule}" 0 ${at} match)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${rule}" ${from} -1 labels)
  string(REPLACE "," ";" labels "${labels}")
  set(${match_out} "${match}" PARENT_SCOPE)
  set(${labels_out} "${labels}" PARENT_SCOPE)
endfunction()

# The labels of the rules of `kind` that `value` matches: the longest
# matching folder, or every matching name.
function(orv_test_rule_labels out kind value)
  get_property(rules GLOBAL PROPERTY ORV_TEST_LABEL_${kind})
  set(found "")
  set(best -1)
  foreach(rule IN LISTS rules)
    orv_test_split_rule("${rule}" match labels)
    if(kind STREQUAL "FOLDER")
      string(LENGTH "${match}" length)
      if((value STREQUAL match OR value MATCHES "^${match}/") AND length GREATER best)
        set(found ${labels})
        set(best ${length})
      endif()
    elseif(kind STREQUAL "TARGET")
      if(value STREQUAL match)
        set(found ${labels})
      endif()
    elseif(value MATCHES "${match}")
      list(APPEND found ${labels})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The CTest code that labels each test of the list variable `tests` with
# `labels` and those of the name rules; run by CTest after the tests are
# discovered.
function(orv_test_discovered_labels_code out tests labels)
  get_property(rules GLOBAL PROPERTY ORV_TEST_LABEL_NAMES)
  set(code "foreach(test IN LISTS ${tests})\n  set(labels \"${labels}\")\n")
  foreach(rule IN LISTS rules)
    orv_test_split_rule("${rule}" match extra)
    string(APPEND code "  if(test MATCHES [==[${match}]==])\n"
                       "    list(APPEND labels ${extra})\n  endif()\n")
  endforeach()
  string(APPEND code "  list(REMOVE_DUPLICATES labels)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")\n"
    "endforeach()\n")
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

# Labels the tests of `dir` and of the folders below it. CMake sets the
# properties of a test only in its own folder, so those of add_test are
# collected here into a file that CTest includes once it has read them all
# (cmake/labels).
function(orv_label_tests_in dir)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  orv_test_rule_labels(folder_labels FOLDER "${folder}")

  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  foreach(test IN LISTS tests)
    orv_test_rule_labels(named NAMES "${test}")
    set(labels ${folder_labels} ${named})
    list(REMOVE_DUPLICATES labels)
    if(NOT labels)
      message(FATAL_ERROR "Test ${test} (${folder}) has no label: give its "
                          "folder or name a rule in cmake/OrvTestLabels.cmake")
    endif()
    set_property(GLOBAL APPEND_STRING PROPERTY ORV_TEST_LABELS_CODE
      "set_tests_properties([==[${test}]==] PROPERTIES LABELS \"${labels}\")\n")
  endforeach()

  # gtest_discover_tests adds, for each call, a file that CTest includes to
  # discover the target's tests into the list <target>_TESTS; a file after
  # each labels that list before the next call of the same target replaces
  # it.
  get_property(includes DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
  get_property(binary DIRECTORY ${dir} PROPERTY BINARY_DIR)
  set(labelled "")
  foreach(include IN LISTS includes)
    list(APPEND labelled ${include})
    get_filename_component(name ${include} NAME)
    if(NOT name MATCHES "^(.+)\\[([0-9]+)\\]_include\\.cmake$")
      continue()
    endif()
    set(target ${CMAKE_MATCH_1})
    orv_test_rule_labels(labels TARGET ${target})
    if(NOT labels)
      set(labels ${folder_labels})
    endif()
    orv_test_discovered_labels_code(code ${target}_TESTS "${labels}")
    set(file ${binary}/${target}[${CMAKE_MATCH_2}]_labels.cmake)
    file(WRITE ${file} "${code}")
    list(APPEND labelled ${file})
  endforeach()
  set_property(DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES ${labelled})

  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    orv_label_tests_in(${folder})
  endforeach()
endfunction()

function(orv_label_tests)
  orv_label_tests_in(${PROJECT_SOURCE_DIR})
  get_property(code GLOBAL PROPERTY ORV_TEST_LABELS_CODE)
  get_property(binary DIRECTORY ${PROJECT_SOURCE_DIR}/cmake/labels
    PROPERTY BINARY_DIR)
  file(WRITE ${binary}/labels.cmake "${code}")
endfunction()
