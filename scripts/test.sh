#!/usr/bin/env bash
# Builds the library with warnings as errors and runs its whole test suite
# with CTest, once per suite:
#
#   gcc     native, g++
#   clang   native, clang++, with clang's lock checks (-Wthread-safety)
#   armhf   32-bit ARM, cross-compiled, run under user-mode emulation (qemu-arm)
#
# Missing Debian packages are installed with apt-get when run as root and
# named otherwise. The armhf suite runs when its cross compiler and emulator
# are present (as root they are installed, and a failure to do so fails the
# run); otherwise it is reported skipped.
# Each suite builds in build/<suite> (or in DIR/<suite> with --build-root)
# and prints one line; a failing one also prints what failed in full.
# Exits non-zero when any suite fails.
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

option_suites=(gcc clang armhf)
option_usage="$0 [--skip SUITE]... [-j JOBS] [--build-root DIR] [-v]"
options_parse "$@"

# Bound on one test, so that a hang ends the run instead of eating its time.
test_timeout_s=300

wanted() { [[ -z "${skipped[$1]:-}" ]]; }

# ---- Packages ---------------------------------------------------------------

packages=(cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev
  libpng-dev libcairo2-dev pkgconf)
if wanted clang; then
  packages+=(clang)
fi
deps_require "${packages[@]}" >/dev/null || exit 1

# Suites that cannot run on this machine.
declare -A unavailable=()
if wanted armhf; then
  if ! deps_require g++-arm-linux-gnueabihf qemu-user >/dev/null; then
    unavailable[armhf]="cross compiler or emulator not installed"
  elif ! command -v arm-linux-gnueabihf-g++ >/dev/null ||
    ! command -v qemu-arm >/dev/null; then
    unavailable[armhf]="arm-linux-gnueabihf-g++ or qemu-arm not on PATH"
  fi
fi

# ---- Suites -----------------------------------------------------------------

suite_run gcc -DCMAKE_CXX_COMPILER=g++ -DORV_BUILD_BENCHMARKS=ON
suite_run clang -DCMAKE_CXX_COMPILER=clang++ -DORV_BUILD_BENCHMARKS=ON
if [[ -n "${unavailable[armhf]:-}" ]] && wanted armhf; then
  suite_unavailable armhf "${unavailable[armhf]}"
else
  suite_run armhf -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake"
fi

suites_finish
