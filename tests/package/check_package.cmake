# Installs a build of the library into a fresh prefix and builds the player
# of README.md's "Using the library from a player" against it, outside the
# tree, with each of the README's two recipes as printed there: the CMake
# project, and the pkg-config command line. The README's blocks marked
# `<!-- package test: FILE -->` are the files, blocks of one name joined in
# order. Each player is run (under the emulator when cross-compiled) and
# must succeed. A project that asks the package for versions checks its
# version file.
#
# Where the build has the host library's libav side, examples/
# decode_into_ipu.cc is built the same two ways from the README's blocks
# marked `<!-- host package test: FILE -->` (a cross build with the
# installed armhf toolchain file), and decodes a clip made with GStreamer's
# tools (under the emulator when cross-built), every frame straight into
# IPU memory. Each line of the README's blocks marked
# `<!-- excerpt: decode_into_ipu.cc -->` must be a line of that file as it
# stands.
#
# The install itself: every run path of an installed program or library
# stays inside the installed tree ($ORIGIN), and the README's table of
# installed files (after `<!-- installed files -->`) names every file
# installed, every file of its rows "always", and each row's group of the
# same condition wholly or not at all.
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

# readme_files(README MARK DIR NAME...): writes into DIR each named file
# from the README's blocks marked `<!-- MARK: NAME -->`; fails when a name
# has no block.
function(readme_files readme mark dir)
  file(READ ${readme} text)
  set(marker "<!-- ${mark}: ")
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

set(source_dir ${CMAKE_CURRENT_LIST_DIR}/../..)
set(readme ${source_dir}/README.md)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
readme_files(${readme} "package test" ${player} CMakeLists.txt build.sh
  player.cc)
include(${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
check_install(${BUILD_DIR}/install_manifest.txt ${prefix} ${readme})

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
# The target's own .pc files, for the host library's libav.
if(SYSTEM_PROCESSOR)
  set(target_pc_path
    /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
else()
  execute_process(COMMAND ${PKG_CONFIG} --variable pc_path pkg-config
    OUTPUT_VARIABLE target_pc_path OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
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

# ---- the host library's example -------------------------------------------------

file(GLOB host_targets ${prefix}/lib*/cmake/OrvIpuRender/OrvIpuRenderHostTargets.cmake
  ${prefix}/lib/*/cmake/OrvIpuRender/OrvIpuRenderHostTargets.cmake)
if(EXISTS ${BUILD_DIR}/host/liborv_host.a AND NOT host_targets)
  message(FATAL_ERROR "the build has the host library's libav side, but "
                      "its install has no OrvIpuRender::orv_host")
endif()
if(host_targets)
  set(example ${WORK_DIR}/example)
  file(MAKE_DIRECTORY ${example})
  set(example_source ${source_dir}/examples/decode_into_ipu.cc)
  configure_file(${example_source} ${example}/decode_into_ipu.cc COPYONLY)
  readme_files(${readme} "host package test" ${example} CMakeLists.txt
    build.sh)
  # The README's excerpts of the example are the example's own lines.
  file(READ ${example_source} example_text)
  readme_files(${readme} "excerpt" ${WORK_DIR} decode_into_ipu.cc)
  file(READ ${WORK_DIR}/decode_into_ipu.cc excerpts)
  string(REGEX MATCHALL "[^\n]+" excerpt_lines "${excerpts}")
  foreach(line IN LISTS excerpt_lines)
    string(FIND "${example_text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "README.md quotes a line that "
                          "examples/decode_into_ipu.cc lacks:\n${line}")
    endif()
  endforeach()

  set(host_cmake_args ${cmake_args})
  if(SYSTEM_PROCESSOR)
    # A cross build as the README gives it, with the installed toolchain
    # file, which finds libav for the target.
    get_filename_component(package_dir ${host_targets} DIRECTORY)
    list(APPEND host_cmake_args
      -DCMAKE_TOOLCHAIN_FILE=${package_dir}/armhf-toolchain.cmake)
  endif()
  # The package finds libav with the target's own .pc files.
  unset(ENV{PKG_CONFIG_LIBDIR})
  run("configure the CMake example" ${CMAKE_COMMAND}
    -S ${example} -B ${WORK_DIR}/example-cmake ${host_cmake_args})
  run("build the CMake example" ${CMAKE_COMMAND} --build
    ${WORK_DIR}/example-cmake)
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}:${target_pc_path}")
  execute_process(COMMAND sh ${example}/build.sh WORKING_DIRECTORY ${example}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "build the pkg-config example failed (${status}):\n"
                        "${output}")
  endif()
  message(STATUS "build the pkg-config example: done")

  # The clip is made on the build machine; a cross-built example decodes
  # it under the emulator.
  find_program(GST_LAUNCH gst-launch-1.0)
  if(NOT GST_LAUNCH)
    message(FATAL_ERROR "the host example's clip needs gst-launch-1.0 "
      "(Debian: gstreamer1.0-tools, gstreamer1.0-plugins-good, "
      "gstreamer1.0-libav)")
  endif()
  # A registry of its own, so that the user's is left alone.
  set(ENV{GST_REGISTRY} ${WORK_DIR}/gst-registry.bin)
  set(clip ${WORK_DIR}/clip.avi)
  run("make a clip" ${GST_LAUNCH} -q videotestsrc num-buffers=30
    ! video/x-raw,format=I420,width=320,height=180,framerate=30/1
    ! avenc_mpeg4 ! avimux ! filesink location=${clip})
  foreach(program ${WORK_DIR}/example-cmake/decode_into_ipu
                  ${example}/decode_into_ipu)
    execute_process(COMMAND ${EMULATOR} ${program} ${clip}
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT output MATCHES
       "30 frames decoded, 30 straight into IPU memory, 0 bytes copied")
      message(FATAL_ERROR "${program} ${clip} (${status}):\n${output}")
    endif()
    string(STRIP "${output}" output)
    message(STATUS "decode into IPU memory: ${output}")
  endforeach()
endif()

# ---- the installed player -----------------------------------------------------

# Where the build has the player, the installed one starts as installed,
# finding the library by its own run path, and plays a few frames.
file(GLOB installed_player ${prefix}/bin/orv-play)
if(installed_player)
  run("run the installed player" ${EMULATOR} ${installed_player} --frames 3
    --no-progress)
endif()
