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

option_suites=(gcc clang armhf armhf-noneon)
option_usage="$0 [--skip SUITE]... [-j JOBS] [--build-root DIR] [-v]"
options_parse "$@"

suite_build=([armhf-noneon]=armhf)
suite_env=(
  [gcc]="ORV_EXPECT_ROW_KERNELS=sse2"
  [clang]="ORV_EXPECT_ROW_KERNELS=sse2"
  [armhf]="QEMU_CPU=cortex-a15 ORV_EXPECT_ROW_KERNELS=neon"
  [armhf-noneon]="QEMU_CPU=cortex-r5f ORV_EXPECT_ROW_KERNELS=armv7"
)
# Bound on one test, so that a hang ends the run instead of eating its time.
test_timeout_s=300

wanted() { [[ -z "${skipped[$1]:-}" ]]; }

# ---- Packages ---------------------------------------------------------------

# pkgconf-bin: the package test builds a player with the pkg-config file.
packages=(cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev
  libpng-dev libcairo2-dev pkgconf-bin)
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

# ---- Suites -----------------------------------------------------------------

suite_run gcc -DCMAKE_CXX_COMPILER=g++ -DORV_BUILD_BENCHMARKS=ON
suite_run clang -DCMAKE_CXX_COMPILER=clang++ -DORV_BUILD_BENCHMARKS=ON
armhf_suite armhf
armhf_suite armhf-noneon

suites_finish
