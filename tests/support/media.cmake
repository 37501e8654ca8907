# orv_test_media: the tests' video made with libav (support/media.h,
# encoder.h, packets.h, pattern.h) and decoded back (file_decode.h), to
# RGB (rgb_decode.h), where libav exists for the target. It needs nothing of
# the project, so the benchmarks link it too, in builds without the tests;
# the library's own tests do not need libav.
include_guard(GLOBAL)

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(ORV_TEST_LIBAV QUIET IMPORTED_TARGET
                    libavformat libavcodec libavutil libswscale)
endif()
if(NOT ORV_TEST_LIBAV_FOUND)
  message(STATUS "orv_test_media: not built, libav not found for this target")
  return()
endif()

add_library(orv_test_media STATIC
  ${CMAKE_CURRENT_LIST_DIR}/encoder.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_decode.cc
  ${CMAKE_CURRENT_LIST_DIR}/media.cc
  ${CMAKE_CURRENT_LIST_DIR}/packets.cc
  ${CMAKE_CURRENT_LIST_DIR}/pattern.cc
  ${CMAKE_CURRENT_LIST_DIR}/rgb_decode.cc
)
# The include root of the tests' helpers, "support/media.h".
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH orv_test_root)
target_include_directories(orv_test_media PUBLIC ${orv_test_root})
target_link_libraries(orv_test_media PUBLIC PkgConfig::ORV_TEST_LIBAV)
orv_target_warnings(orv_test_media)
