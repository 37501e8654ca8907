# Installs a build of the library into a fresh prefix and builds the player
# of README.md's "Using the library from a player" against it, outside the
# tree, with each of the README's two recipes as printed there: the CMake
# project, and the pkg-config command line. The README's blocks marked
# `<!-- package test: FILE -->` are the files, blocks of one name joined in
# order. Each player is run (under the emulator when cross-compiled) and
# must succeed. A project that asks the package for versions checks its
# version file.
#
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         [-DCXX_FLAGS=...] [-DLINK_FLAGS=...] [-DSYSTEM_PROCESSOR=<arm>]
#         [-DEMULATOR=<program;args>] -DGENERATOR=<generator>
#         -P check_package.cmake
#
# SYSTEM_PROCESSOR, when given, makes the player a cross build for Linux on
# that processor, as a board's build system would configure it.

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

# readme_files(README DIR NAME...): writes into DIR each named file from the
# README's blocks marked for it; fails when a name has no block.
function(readme_files readme dir)
  file(READ ${readme} text)
  set(marker "<!-- package test: ")
  foreach(name IN LISTS ARGN)
    file(REMOVE ${dir}/${name})
  endforeach()
  while(TRUE)
    string(FIND "${text}" "${marker}" at)
    if(at EQUAL -1)
      break()
    endif()
    string(LENGTH "${marker}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" " -->\n```" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${readme}: a package test mark without its block")
    endif()
    string(SUBSTRING "${text}" 0 ${end} name)
    # The block begins on the line after its opening fence, the line after
    # the mark.
    math(EXPR end "${end} + 5")
    string(SUBSTRING "${text}" ${end} -1 text)
    string(FIND "${text}" "\n" line)
    math(EXPR line "${line} + 1")
    string(SUBSTRING "${text}" ${line} -1 text)
    string(FIND "${text}" "\n```" close)
    if(close EQUAL -1)
      message(FATAL_ERROR "${readme}: the block for ${name} is not closed")
    endif()
    string(SUBSTRING "${text}" 0 ${close} block)
    file(APPEND ${dir}/${name} "${block}\n")
    string(SUBSTRING "${text}" ${close} -1 text)
  endwhile()
  foreach(name IN LISTS ARGN)
    if(NOT EXISTS ${dir}/${name})
      message(FATAL_ERROR "${readme}: no block for ${name}")
    endif()
  endforeach()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(player ${WORK_DIR}/player)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${player})

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
readme_files(${CMAKE_CURRENT_LIST_DIR}/../../README.md ${player}
  CMakeLists.txt build.sh player.cc)

# ---- CMake ------------------------------------------------------------------

set(cmake_args -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix})
if(SYSTEM_PROCESSOR)
  list(APPEND cmake_args -DCMAKE_SYSTEM_NAME=Linux
    -DCMAKE_SYSTEM_PROCESSOR=${SYSTEM_PROCESSOR})
endif()
run("configure the version checks" ${CMAKE_COMMAND}
  -S ${CMAKE_CURRENT_LIST_DIR}/version -B ${WORK_DIR}/version ${cmake_args})
run("configure the CMake player" ${CMAKE_COMMAND}
  -S ${player} -B ${WORK_DIR}/cmake ${cmake_args})
run("build the CMake player" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
# CMake gives the player the run path of the installed libraries.
run("run the CMake player" ${EMULATOR} ${WORK_DIR}/cmake/player)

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
# The README's `c++` is the build's compiler with its flags, for the build's
# target, named by its full path, since the wrapper takes its name.
find_program(compiler ${CXX} REQUIRED)
set(bin ${WORK_DIR}/bin)
file(MAKE_DIRECTORY ${bin})
file(WRITE ${bin}/c++
  "#!/bin/sh\nexec '${compiler}' ${CXX_FLAGS} ${LINK_FLAGS} \"$@\"\n")
file(CHMOD ${bin}/c++ PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{PATH} "${bin}:$ENV{PATH}")
execute_process(COMMAND sh ${player}/build.sh WORKING_DIRECTORY ${player}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build the pkg-config player failed (${status}):\n"
                      "${output}")
endif()
run("run the pkg-config player" ${EMULATOR} ${player}/player)

# ---- the installed player -----------------------------------------------------

# Where the build has the player, the installed one starts as installed,
# finding the library by its own run path, and plays a few frames.
file(GLOB installed_player ${prefix}/bin/orv-play)
if(installed_player)
  run("run the installed player" ${EMULATOR} ${installed_player} --frames 3
    --no-progress)
endif()
