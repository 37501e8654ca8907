#!/usr/bin/env bash
# Builds the library with warnings as errors and runs its whole test suite
# with CTest, once per suite:
#
#   gcc     native, g++
#   clang   native, clang++, with clang's lock checks (-Wthread-safety)
#   armhf   32-bit ARM, cross-compiled, run under user-mode emulation
#           (qemu-arm) on a core with NEON, cortex-a15
#   armhf-noneon
#           the same build's tests on a core without NEON, cortex-r5f
#   board   the player (and, with GStreamer, the plugin) built as for the
#           board: against a separately built
#           IPU library (the stand-in as a plain shared library) instead of
#           the stand-in's controls, natively, where it plays a clip, and
#           for armhf; each installed package builds and runs the README's
#           player and the host library's example (armhf under qemu-arm);
#           it needs the player's libraries for armhf (Debian multiarch,
#           installed as root)
#
# Each suite tells the tests which row kernels the core must have chosen
# (ORV_EXPECT_ROW_KERNELS) and, under emulation, the core (QEMU_CPU).
# Missing Debian packages are installed with apt-get when run as root and
# named otherwise. The armhf suites run when its cross compiler and emulator
# are present (as root they are installed, and a failure to do so fails the
# run); otherwise they are reported skipped.
# Each suite builds in build/<suite> (or in DIR/<suite> with --build-root);
# armhf-noneon shares the armhf build. Each prints one line; a failing one
# also prints what failed in full. Exits non-zero when any suite fails.
#
# Usage: scripts/test.sh [--skip SUITE]... [-j JOBS] [--build-root DIR] [-v]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"
# shellcheck source=scripts/options.sh
source "$repo/scripts/options.sh"
# shellcheck source=scripts/suites.sh
source "$repo/scripts/suites.sh"

option_suites=(gcc clang armhf armhf-noneon board)
option_usage="$0 [--skip SUITE]... [-j JOBS] [--build-root DIR] [-v]"
options_parse "$@"

suite_build=([armhf-noneon]=armhf)
# An x86-64 processor with AVX2 runs the AVX2 rows.
x86_rows=sse2
grep -qw avx2 /proc/cpuinfo 2>/dev/null && x86_rows=avx2
suite_env=(
  [gcc]="ORV_EXPECT_ROW_KERNELS=$x86_rows"
  [clang]="ORV_EXPECT_ROW_KERNELS=$x86_rows"
  [armhf]="QEMU_CPU=cortex-a15 ORV_EXPECT_ROW_KERNELS=neon"
  [armhf-noneon]="QEMU_CPU=cortex-r5f ORV_EXPECT_ROW_KERNELS=armv7"
)
# Bound on one test, so that a hang ends the run instead of eating its time.
test_timeout_s=300

wanted() { [[ -z "${skipped[$1]:-}" ]]; }

# ---- Packages ---------------------------------------------------------------

# pkgconf-bin: the package test builds a player with the pkg-config file.
# The player's libraries, and for its window test an X server, key events
# and screenshots.
player_packages=(libpng-dev libcairo2-dev libavformat-dev libavcodec-dev
  libavutil-dev libswscale-dev libsdl2-dev)
# GStreamer for the plugin and its pipelines (h264parse is in plugins-bad,
# ximagesink in gstreamer1.0-x). Debian 12 installs the base libraries'
# development package for one architecture at a time; the armhf one, which
# the cross build needs, serves the native build too (cmake/OrvGStreamer.cmake),
# so the native one is only asked for where the armhf suites are left out.
gst_packages=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-0
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-x)
gst_armhf_packages=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev)
packages=(cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev
  pkgconf-bin "${player_packages[@]}" xvfb xdotool imagemagick
  "${gst_packages[@]}")
if ! wanted armhf && ! wanted armhf-noneon &&
  [[ -n "$(deps_missing libgstreamer-plugins-base1.0-dev:armhf)" ]]; then
  packages+=(libgstreamer-plugins-base1.0-dev)
fi
if wanted clang; then
  packages+=(clang)
fi
deps_require "${packages[@]}" >/dev/null || exit 1

# Suites that cannot run on this machine.
armhf_missing=""
if wanted armhf || wanted armhf-noneon; then
  if ! deps_require g++-arm-linux-gnueabihf qemu-user >/dev/null; then
    armhf_missing="cross compiler or emulator not installed"
  elif ! command -v arm-linux-gnueabihf-g++ >/dev/null ||
    ! command -v qemu-arm >/dev/null; then
    armhf_missing="arm-linux-gnueabihf-g++ or qemu-arm not on PATH"
  elif ! deps_require_armhf "${gst_armhf_packages[@]}" >/dev/null; then
    armhf_missing="GStreamer's armhf development packages not installed"
  fi
fi

board_missing=""
if wanted board; then
  if ! deps_require g++-arm-linux-gnueabihf qemu-user >/dev/null ||
    ! command -v arm-linux-gnueabihf-g++ >/dev/null; then
    board_missing="cross compiler not installed"
  elif ! deps_require_armhf "${player_packages[@]}" >/dev/null; then
    board_missing="the player's armhf libraries not installed"
  fi
fi

# armhf_suite SUITE: an armhf suite, or its line when it cannot run here.
armhf_suite() {
  if [[ -n "$armhf_missing" ]] && wanted "$1"; then
    suite_unavailable "$1" "$armhf_missing"
    return
  fi
  suite_run "$1" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake" \
    -DORV_BUILD_COUNTS=ON
}

# board_step LOG COMMAND...: one step of the board suite; on failure its
# line and log, and a non-zero status.
board_step() {
  local log=$1
  shift
  suite_log "$log" "$@" && return 0
  suites_ran=$((suites_ran + 1))
  suites_failed=$((suites_failed + 1))
  suite_line board FAILED "$(suites_duration $((SECONDS - board_start)))" \
    "$(basename "$log" .log) failed ($log)"
  ((verbose)) || suite_build_messages "$log"
  return 1
}

# board_suite: builds the stand-in alone as the vendor's library would come,
# then the player and the examples against it, natively (where the player
# plays the built-in clip and refuses the stand-in's emulation options) and
# for armhf; each installed package builds and runs the README's player and
# the host library's example.
board_suite() {
  if [[ -n "${skipped[board]:-}" ]]; then
    suite_skip board "${skipped[board]}"
    return
  fi
  if [[ -n "$board_missing" ]]; then
    suite_unavailable board "$board_missing"
    return
  fi
  local dir="$build_root/board" target args
  board_start=$SECONDS
  mkdir -p "$dir"
  for target in native armhf; do
    args=(-G Ninja -DORV_WERROR=ON -DORV_BUILD_TESTS=OFF)
    [[ $target == armhf ]] &&
      args+=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake")
    board_step "$dir/$target-ipu-configure.log" cmake -S "$repo" \
      -B "$dir/$target-ipu" "${args[@]}" -DORV_BUILD_TOOLS=OFF \
      -DORV_BUILD_EXAMPLES=OFF || return
    board_step "$dir/$target-ipu-build.log" cmake --build "$dir/$target-ipu" \
      --parallel "$jobs" --target ipusim || return
    board_step "$dir/$target-configure.log" cmake -S "$repo" -B "$dir/$target" \
      "${args[@]}" -DORV_IPU_LIBRARY="$dir/$target-ipu/ipusim/libipusim.so" ||
      return
    # Everything the board's build makes (the player, the example and, where
    # GStreamer is there, the plugin), since the package test installs it all.
    board_step "$dir/$target-build.log" cmake --build "$dir/$target" \
      --parallel "$jobs" || return
  done
  board_step "$dir/play.log" "$dir/native/tools/orv-play" --frames 60 \
    --no-progress || return
  # The package names the IPU library it was built against; its players
  # find it where the board's loader would, through LD_LIBRARY_PATH here.
  board_step "$dir/package.log" env \
    LD_LIBRARY_PATH="$dir/native-ipu/ipusim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    cmake -DBUILD_DIR="$dir/native" -DWORK_DIR="$dir/package" -DCXX=c++ \
    -DGENERATOR=Ninja -P "$repo/tests/package/check_package.cmake" || return
  # The armhf tree likewise, its programs under the emulator as the README
  # runs a cross-built player, with the IPU library's folder added.
  board_step "$dir/package-armhf.log" env QEMU_CPU=cortex-a15 \
    cmake -DBUILD_DIR="$dir/armhf" -DWORK_DIR="$dir/package-armhf" \
    -DCXX=arm-linux-gnueabihf-g++ -DGENERATOR=Ninja -DSYSTEM_PROCESSOR=arm \
    "-DEMULATOR=qemu-arm;-L;/usr/arm-linux-gnueabihf;-E;LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib:$dir/armhf-ipu/ipusim" \
    -P "$repo/tests/package/check_package.cmake" || return
  # The stand-in's emulation options do not exist there.
  "$dir/native/tools/orv-play" --ipu-delay 5 >/dev/null 2>&1
  if [[ $? -ne 2 ]]; then
    echo "the board player took --ipu-delay" >"$dir/ipu-delay.log"
    board_step "$dir/ipu-delay.log" false
    return
  fi
  suites_ran=$((suites_ran + 1))
  suite_line board passed "$(suites_duration $((SECONDS - board_start)))" \
    "player and examples linked natively and for armhf, played natively, package built a player and the host example both ways"
}

# ---- Suites -----------------------------------------------------------------

suite_run gcc -DCMAKE_CXX_COMPILER=g++ -DORV_BUILD_BENCHMARKS=ON
suite_run clang -DCMAKE_CXX_COMPILER=clang++ -DORV_BUILD_BENCHMARKS=ON
armhf_suite armhf
armhf_suite armhf-noneon
board_suite

suites_finish
