# Installs a build of the library into a fresh prefix and builds the player
# in consumer/ against it twice, outside the tree: as a CMake project with
# find_package, and by hand with the flags that pkg-config gives. Each
# consumer is run (under the emulator when cross-compiled) and must succeed.
#
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         [-DCXX_FLAGS=...] [-DLINK_FLAGS=...] [-DSYSTEM_PROCESSOR=<arm>]
#         [-DEMULATOR=<program;args>] -DGENERATOR=<generator>
#         -P check_package.cmake
#
# SYSTEM_PROCESSOR, when given, makes the consumer a cross build for Linux
# on that processor, as a board's build system would configure it.

cmake_minimum_required(VERSION 3.20)

foreach(input BUILD_DIR WORK_DIR CXX GENERATOR)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_package.cmake needs -D${input}=...")
  endif()
endforeach()

# run(STEP COMMAND...): runs the command, failing with its output.
function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step} failed (${status}):\n${output}")
  endif()
  message(STATUS "${step}: done")
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# ---- CMake ------------------------------------------------------------------

set(cross_args "")
if(SYSTEM_PROCESSOR)
  set(cross_args -DCMAKE_SYSTEM_NAME=Linux
    -DCMAKE_SYSTEM_PROCESSOR=${SYSTEM_PROCESSOR})
endif()
run("configure the CMake consumer" ${CMAKE_COMMAND}
  -S ${consumer} -B ${WORK_DIR}/cmake -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" ${cross_args}
  -DCMAKE_PREFIX_PATH=${prefix})
run("build the CMake consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
# CMake gives the consumer the run path of the installed library.
run("run the CMake consumer" ${EMULATOR} ${WORK_DIR}/cmake/consumer)

# ---- pkg-config ---------------------------------------------------------------

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
file(GLOB pc_file ${prefix}/lib*/pkgconfig/orv-ipu-render.pc
  ${prefix}/lib/*/pkgconfig/orv-ipu-render.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no orv-ipu-render.pc under ${prefix}")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
# Only the installed package, never a .pc file of the build machine.
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
unset(ENV{PKG_CONFIG_PATH})
execute_process(COMMAND ${PKG_CONFIG} --modversion orv-ipu-render
  RESULT_VARIABLE status OUTPUT_VARIABLE version
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT version STREQUAL "0.1.0")
  message(FATAL_ERROR "pkg-config gives version '${version}' (${status})")
endif()
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs orv-ipu-render
  RESULT_VARIABLE status OUTPUT_VARIABLE flags
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs failed (${status})")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")
# The installed library is found at run time through a run path, as a
# player installed outside the system's folders would find it.
get_filename_component(libdir ${pc_dir} DIRECTORY)
run("build the pkg-config consumer" ${CXX} -std=c++17 ${extra}
  ${consumer}/consumer.cc ${flags} -Wl,-rpath,${libdir}
  -o ${WORK_DIR}/pc-consumer)
run("run the pkg-config consumer" ${EMULATOR} ${WORK_DIR}/pc-consumer)

# ---- the installed player -----------------------------------------------------

# Where the build has the player, the installed one starts as installed,
# finding the library by its own run path, and plays a few frames.
file(GLOB player ${prefix}/bin/orv-play)
if(player)
  run("run the installed player" ${EMULATOR} ${player} --frames 3
    --no-progress)
endif()
