#!/usr/bin/env bash
# Installs the Debian packages that the suites need (with apt-get when run
# as root; otherwise it names the missing ones) and runs a workflow preset
# of CMakePresets.json, by default ci, which is what CI runs:
#
#   ci        every suite below, then the fuzzers and the instruction
#             counts; a missing dependency fails
#   check     gcc, clang, armhf, armhf-noneon and board
#   sanitize  gcc-tsan, gcc-asan, clang-tsan and clang-asan
#
# or any one suite's workflow (gcc, clang, armhf, armhf-noneon, board,
# gcc-tsan, ..., fuzz). The three above print one line a suite, and a
# failing suite's whole output. Each build is in build/<preset>. JOBS (by
# default every core) is each build's and each suite's CTest jobs.
#
# Usage: scripts/test.sh [-j JOBS] [WORKFLOW]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

usage="Usage: $0 [-j JOBS] [WORKFLOW]"
jobs=$(nproc)
workflow=ci
while [[ $# -gt 0 ]]; do
  case "$1" in
    -j)
      [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }
      jobs=$2
      shift 2
      ;;
    -j[1-9]*)
      jobs=${1#-j}
      shift
      ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    -*)
      echo "$usage" >&2
      exit 2
      ;;
    *)
      workflow=$1
      shift
      ;;
  esac
done

# pkgconf-bin: the package test builds a player with the pkg-config file.
# The player's libraries, and for its window test an X server, key events
# and screenshots.
player_packages=(libpng-dev libcairo2-dev libavformat-dev libavcodec-dev
  libavutil-dev libswscale-dev libsdl2-dev)
# GStreamer for the plugin and its pipelines (h264parse is in plugins-bad,
# ximagesink in gstreamer1.0-x). Debian 12 installs the base libraries'
# development package for one architecture at a time; the armhf one, which
# the cross build needs, serves the native build too (cmake/OrvGStreamer.cmake).
gst_packages=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-0
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-x)
gst_armhf_packages=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev)
# clang-14 and its runtimes for the fuzzers' libFuzzer.
packages=(cmake ninja-build g++ clang clang-14 libclang-rt-14-dev googletest
  libgtest-dev libbenchmark-dev pkgconf-bin "${player_packages[@]}" xvfb
  xdotool imagemagick "${gst_packages[@]}")
# The armhf suites' cross compiler and emulator; the board's armhf build
# links the player's libraries for armhf (Debian multiarch).
cross_packages=(g++-arm-linux-gnueabihf qemu-user)
# GStreamer's base plugins for armhf: the count of its video path runs them.
armhf_packages=("${gst_armhf_packages[@]}" gstreamer1.0-plugins-base
  "${player_packages[@]}")

if ! deps_require "${packages[@]}" "${cross_packages[@]}" ||
  ! deps_require_armhf "${armhf_packages[@]}"; then
  # As root they were to be installed, and CI must have them all.
  [[ $(id -u) -ne 0 ]] || exit 1
  echo "Without them, the suites that need them are reported not run." >&2
fi

export CTEST_PARALLEL_LEVEL=$jobs CMAKE_BUILD_PARALLEL_LEVEL=$jobs
cd "$repo" || exit 1
exec cmake --workflow --preset "$workflow"
