# The tests' folders over support/, and the fuzzers and benchmarks, which
# share its helpers. A test folder includes its own files, support/ and the
# code's headers, never another test folder's files; support/ includes
# nothing of the folders above it; fuzz/ and bench/ include support/ and
# nothing else of tests/.
#
# The test folders bear the names of the code's folders that they mirror:
# an include of "render/..." is the library's header, unless tests/ has the
# file, as the include path finds it first.

set(trees tests fuzz bench)
set(tests_layers support buffer render present blit context ipusim host
  play gst interface stress package docs)
set(fuzz_layer fuzz)
set(bench_layer bench)
set(below_support "")
foreach(layer IN LISTS tests_layers ITEMS fuzz bench)
  if(NOT layer STREQUAL "support")
    set(below_${layer} support)
  endif()
endforeach()
# The code's headers, by their first folder: the library's (src/), the IPU
# boundary and its stand-in, the host library's public ones and the
# player's folders.
set(outside base buffer render present blit context orv_ipu ipusim orv_host
  input run output window)
# The checks' fixtures are trees of their own, each with its table.
set(tests_skip "^interface/[a-z_]*layers_fixture/")
# The media maker is the player's tests' own until it moves to support/,
# which takes this exception with it.
set(exceptions "tests/gst/pipeline_test.cc: includes \"play/media.h\"")
