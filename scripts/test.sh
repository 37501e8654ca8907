#!/usr/bin/env bash
# Builds the library with warnings as errors and runs its whole test suite
# with CTest, once per suite:
#
#   gcc     native, g++
#   clang   native, clang++
#   armhf   32-bit ARM, cross-compiled, run under user-mode emulation
#           (qemu-arm) on a core with NEON, cortex-a15
#   armhf-noneon
#           the same build's tests on a core without NEON, cortex-r5f
#   board   the player built as for the board: against a separately built
#           IPU library (the stand-in as a plain shared library) instead of
#           the stand-in's controls, natively, where it plays a clip, and
#           for armhf, where it must configure and link
#
# Each suite tells the tests which row kernels the core must have chosen
# (ORV_EXPECT_ROW_KERNELS) and, under emulation, the core (QEMU_CPU).
# Missing Debian packages are installed with apt-get when run as root and
# named otherwise. The armhf suites run when its cross compiler and emulator
# are present (as root they are installed, and a failure to do so fails the
# run); otherwise it is reported skipped.
# Each suite builds in build/<suite> (or in DIR/<suite> with --build-root);
# armhf-noneon shares the armhf build.
# Exits non-zero when any suite fails.
#
# Usage: scripts/test.sh [--skip SUITE]... [-j JOBS] [--build-root DIR]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

all_suites=(gcc clang armhf armhf-noneon board)
declare -A suite_build=([armhf-noneon]=armhf)
declare -A suite_env=(
  [gcc]="ORV_EXPECT_ROW_KERNELS=sse2"
  [clang]="ORV_EXPECT_ROW_KERNELS=sse2"
  [armhf]="QEMU_CPU=cortex-a15 ORV_EXPECT_ROW_KERNELS=neon"
  [armhf-noneon]="QEMU_CPU=cortex-r5f ORV_EXPECT_ROW_KERNELS=armv7"
)
jobs=$(nproc)
build_root="$repo/build"
# Bound on one test, so that a hang ends the run instead of eating its time.
test_timeout_s=300

usage() {
  echo "Usage: $0 [--skip SUITE]... [-j JOBS] [--build-root DIR]"
  echo "Suites: ${all_suites[*]} (all run by default)"
}

is_suite() {
  local suite
  for suite in "${all_suites[@]}"; do
    [[ "$suite" == "$1" ]] && return 0
  done
  return 1
}

declare -A skipped=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --skip)
      if [[ $# -lt 2 ]] || ! is_suite "$2"; then
        usage >&2
        exit 2
      fi
      skipped[$2]="skipped on request"
      shift 2
      ;;
    -j)
      if [[ $# -lt 2 || ! "$2" =~ ^[1-9][0-9]*$ ]]; then
        usage >&2
        exit 2
      fi
      jobs=$2
      shift 2
      ;;
    --build-root)
      if [[ $# -lt 2 ]]; then
        usage >&2
        exit 2
      fi
      build_root=$(realpath -m "$2")
      shift 2
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      usage >&2
      exit 2
      ;;
  esac
done

wanted() { [[ -z "${skipped[$1]:-}" ]]; }

# ---- Packages ---------------------------------------------------------------

# The player's libraries, and for its window test an X server, key events
# and screenshots.
player_packages=(libpng-dev libcairo2-dev libavformat-dev libavcodec-dev
  libavutil-dev libswscale-dev libsdl2-dev)
packages=(cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev
  "${player_packages[@]}" xvfb xdotool imagemagick)
if wanted clang; then
  packages+=(clang)
fi
deps_require "${packages[@]}" || exit 1

# Suites that cannot run on this machine: as root that is a failure (CI
# must not pass without them), otherwise they are skipped.
declare -A unavailable=()
if wanted armhf || wanted armhf-noneon; then
  if ! deps_require g++-arm-linux-gnueabihf qemu-user; then
    unavailable[armhf]="cross compiler or emulator not installed"
  elif ! command -v arm-linux-gnueabihf-g++ >/dev/null ||
    ! command -v qemu-arm >/dev/null; then
    unavailable[armhf]="arm-linux-gnueabihf-g++ or qemu-arm not on PATH"
  fi
  if [[ -n "${unavailable[armhf]:-}" ]]; then
    unavailable[armhf-noneon]=${unavailable[armhf]}
  fi
fi
# The board suite cross-builds the player, which needs the armhf builds of
# its libraries (Debian multiarch); the armhf suites build the player too
# when they are there.
if wanted board; then
  if ! deps_require g++-arm-linux-gnueabihf qemu-user ||
    ! command -v arm-linux-gnueabihf-g++ >/dev/null; then
    unavailable[board]="cross compiler not installed"
  elif ! deps_require_armhf "${player_packages[@]}"; then
    unavailable[board]="the player's armhf libraries not installed"
  fi
fi

# ---- Suites -----------------------------------------------------------------

results=()        # one summary line per suite
failed_tests=()   # ctest's list of failed tests, per failed suite
ran=0
failures=0

duration() {
  local seconds=$1
  if ((seconds >= 60)); then
    printf '%dm%02ds' $((seconds / 60)) $((seconds % 60))
  else
    printf '%ds' "$seconds"
  fi
}

# record SUITE STATUS START_SECONDS DETAIL
record() {
  results+=("$(printf '%-12s %-8s %7s  %s' "$1" "$2" \
    "$(duration $((SECONDS - $3)))" "$4")")
  ran=$((ran + 1))
  if [[ "$2" == FAILED ]]; then
    failures=$((failures + 1))
  fi
}

# run_suite SUITE CMAKE_ARGUMENT...: configures the SUITE build directory with the given
# arguments and warnings as errors, builds it and runs its tests.
run_suite() {
  local suite=$1
  shift
  local dir="$build_root/${suite_build[$suite]:-$suite}"
  local start=$SECONDS
  if ! wanted "$suite"; then
    results+=("$(printf '%-12s %-8s %7s  %s' "$suite" skipped - \
      "${skipped[$suite]}")")
    return
  fi
  if [[ -n "${unavailable[$suite]:-}" ]]; then
    if [[ $(id -u) -eq 0 ]]; then
      record "$suite" FAILED "$start" "${unavailable[$suite]}"
    else
      results+=("$(printf '%-12s %-8s %7s  %s' "$suite" skipped - \
        "${unavailable[$suite]}")")
    fi
    return
  fi

  echo
  echo "==== $suite: configure and build ===="
  if ! cmake -S "$repo" -B "$dir" -G Ninja -DORV_WERROR=ON "$@"; then
    record "$suite" FAILED "$start" "configure failed"
    return
  fi
  if ! cmake --build "$dir" --parallel "$jobs"; then
    record "$suite" FAILED "$start" "build failed"
    return
  fi

  echo
  echo "==== $suite: test ===="
  local log="$dir/ctest-$suite.log"
  local -a suite_environment
  read -r -a suite_environment <<<"${suite_env[$suite]:-}"
  env "${suite_environment[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error \
    --timeout "$test_timeout_s" --parallel "$jobs" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local verdict
  verdict=$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)
  if [[ $status -eq 0 ]]; then
    record "$suite" passed "$start" "$verdict"
  else
    record "$suite" FAILED "$start" "${verdict:-ctest exited with $status}"
    failed_tests+=("$suite:" "$(sed -n '/The following tests FAILED/,$p' "$log")")
  fi
}

# run_board: builds the stand-in alone as the vendor's library would come,
# then the player against it, natively (and plays the built-in clip) and
# for armhf (configure and link).
run_board() {
  local dir="$build_root/board"
  local start=$SECONDS
  local toolchain="-DCMAKE_TOOLCHAIN_FILE=$repo/cmake/armhf-toolchain.cmake"
  if ! wanted board; then
    results+=("$(printf '%-12s %-8s %7s  %s' board skipped - "${skipped[board]}")")
    return
  fi
  if [[ -n "${unavailable[board]:-}" ]]; then
    if [[ $(id -u) -eq 0 ]]; then
      record board FAILED "$start" "${unavailable[board]}"
    else
      results+=("$(printf '%-12s %-8s %7s  %s' board skipped - \
        "${unavailable[board]}")")
    fi
    return
  fi
  local target
  for target in native armhf; do
    local args=(-DORV_WERROR=ON -DORV_BUILD_TESTS=OFF)
    [[ $target == armhf ]] && args+=("$toolchain")
    echo
    echo "==== board: $target vendor-style IPU library ===="
    if ! cmake -S "$repo" -B "$dir/$target-ipu" -G Ninja "${args[@]}" \
      -DORV_BUILD_TOOLS=OFF -DORV_BUILD_EXAMPLES=OFF >/dev/null ||
      ! cmake --build "$dir/$target-ipu" --parallel "$jobs" --target ipusim; then
      record board FAILED "$start" "$target IPU library did not build"
      return
    fi
    echo
    echo "==== board: $target player against it ===="
    if ! cmake -S "$repo" -B "$dir/$target" -G Ninja "${args[@]}" \
      -DORV_IPU_LIBRARY="$dir/$target-ipu/ipusim/libipusim.so" ||
      ! cmake --build "$dir/$target" --parallel "$jobs" \
        --target orv-play minimal_player; then
      record board FAILED "$start" "$target player did not configure or link"
      return
    fi
  done
  echo
  echo "==== board: native player plays the built-in clip ===="
  if ! "$dir/native/tools/orv-play" --frames 60 --no-progress; then
    record board FAILED "$start" "the native board player failed"
    return
  fi
  # The stand-in's emulation options do not exist there.
  "$dir/native/tools/orv-play" --ipu-delay 5 >/dev/null 2>&1
  if [[ $? -ne 2 ]]; then
    record board FAILED "$start" "the board player took --ipu-delay"
    return
  fi
  record board passed "$start" "player linked for native and armhf, played natively"
}

run_suite gcc -DCMAKE_CXX_COMPILER=g++ -DORV_BUILD_BENCHMARKS=ON
run_suite clang -DCMAKE_CXX_COMPILER=clang++ -DORV_BUILD_BENCHMARKS=ON
run_suite armhf -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake" \
  -DORV_BUILD_COUNTS=ON
run_suite armhf-noneon \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake" -DORV_BUILD_COUNTS=ON
run_board

# ---- Summary ----------------------------------------------------------------

echo
echo "==== Summary ===="
if [[ ${#failed_tests[@]} -gt 0 ]]; then
  printf '%s\n' "${failed_tests[@]}"
  echo
fi
printf '%s\n' "${results[@]}"
if ((failures > 0)); then
  echo "$failures of $ran suites failed"
  exit 1
fi
if ((ran == 0)); then
  echo "No suite ran"
  exit 1
fi
echo "All $ran suites passed"
