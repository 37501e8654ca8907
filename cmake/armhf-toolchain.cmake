# Cross-compiles for 32-bit ARM Linux with hardware floating point (armhf),
# the board's platform, using Debian's arm-linux-gnueabihf toolchain.
#
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
#
# Test programs run under user-mode emulation unless the caller names another
# emulator (or an empty one, to rely on binfmt) with
# -DCMAKE_CROSSCOMPILING_EMULATOR=...; the emulator is always called
# explicitly, so binfmt need not be registered on the build machine.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ORV_ARMHF_TRIPLET arm-linux-gnueabihf)
set(ORV_ARMHF_SYSROOT /usr/${ORV_ARMHF_TRIPLET})

set(CMAKE_C_COMPILER ${ORV_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ORV_ARMHF_TRIPLET}-g++)

# The target's loader comes from the toolchain's tree (-L), and so must the
# C and C++ runtimes: where Debian's armhf multiarch packages are installed
# too, the loader's cache would otherwise hand it their libc, whose private
# interface with the loader need not match, and threads fail to start.
# LD_LIBRARY_PATH is searched before that cache. qemu-arm takes the core to
# emulate from QEMU_CPU in the environment.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    "qemu-arm;-L;${ORV_ARMHF_SYSROOT};-E;LD_LIBRARY_PATH=${ORV_ARMHF_SYSROOT}/lib")
endif()

# Libraries and headers come from the target's trees only: the cross
# toolchain's own, and the build machine's multiarch directories, where
# Debian puts the :armhf packages (libavcodec-dev:armhf, ...); programs
# (the build's own tools) come from the host.
set(CMAKE_LIBRARY_ARCHITECTURE ${ORV_ARMHF_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${ORV_ARMHF_SYSROOT} /)
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${ORV_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
