#!/usr/bin/env bash
# Builds the library and runs its whole test suite with CTest under the
# sanitizers, once per suite:
#
#   gcc-tsan     g++, ThreadSanitizer
#   gcc-asan     g++, AddressSanitizer and UndefinedBehaviorSanitizer
#   clang-tsan   clang++, ThreadSanitizer
#   clang-asan   clang++, AddressSanitizer and UndefinedBehaviorSanitizer
#
# The clang suites leave out the player in tools/, whose tests are the
# slowest under the sanitizers and run under both g++ suites; they test the
# library and the stand-in. Every report is fatal: a test that makes one
# fails. Leaks that system libraries keep by design are suppressed in
# scripts/lsan.supp, and races inside libraries built without the thread
# sanitizer (libav's decoding threads) in scripts/tsan.supp. The compilers link
# their sanitizer runtimes into executables only, so the shared libraries
# are built without -z defs here.
# Missing Debian packages are installed with apt-get when run as root and
# named otherwise. Each suite builds in build/<suite> (or DIR/<suite> with
# --build-root). Exits non-zero when any suite fails.
#
# Usage: scripts/sanitize.sh [--skip SUITE]... [-j JOBS] [--build-root DIR]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

all_suites=(gcc-tsan gcc-asan clang-tsan clang-asan)
jobs=$(nproc)
build_root="$repo/build"
# Bound on one test; sanitized code runs several times slower.
test_timeout_s=600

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
      skipped[$2]=1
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

packages=(cmake ninja-build g++ clang googletest libgtest-dev)
deps_require "${packages[@]}" || exit 1

# Reports end the process with a failing status; UndefinedBehaviorSanitizer
# reports stop it too, since the code is built with -fno-sanitize-recover.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$repo/scripts/tsan.supp"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$repo/scripts/lsan.supp:print_suppressions=0"

tsan_flags="-fsanitize=thread"
asan_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

results=()
failures=0

# run_suite SUITE COMPILER FLAGS [CMAKE_ARGUMENT]...
run_suite() {
  local suite=$1 compiler=$2 flags=$3
  shift 3
  local dir="$build_root/$suite"
  local start=$SECONDS
  if [[ -n "${skipped[$suite]:-}" ]]; then
    results+=("$(printf '%-11s %-8s' "$suite" skipped)")
    return
  fi
  echo
  echo "==== $suite: configure and build ===="
  local status=passed detail=""
  if ! cmake -S "$repo" -B "$dir" -G Ninja -DORV_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DORV_NO_UNDEFINED=OFF \
    -DORV_BUILD_BENCHMARKS=OFF "$@"; then
    status=FAILED detail="configure failed"
  elif ! cmake --build "$dir" --parallel "$jobs"; then
    status=FAILED detail="build failed"
  else
    echo
    echo "==== $suite: test ===="
    local log="$dir/ctest.log"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error \
      --timeout "$test_timeout_s" --parallel "$jobs" 2>&1 | tee "$log"
    [[ ${PIPESTATUS[0]} -eq 0 ]] || status=FAILED
    detail=$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)
  fi
  [[ "$status" == FAILED ]] && failures=$((failures + 1))
  results+=("$(printf '%-11s %-8s %5ds  %s' "$suite" "$status" \
    $((SECONDS - start)) "$detail")")
}

run_suite gcc-tsan g++ "$tsan_flags"
run_suite gcc-asan g++ "$asan_flags"
run_suite clang-tsan clang++ "$tsan_flags" -DORV_BUILD_TOOLS=OFF
run_suite clang-asan clang++ "$asan_flags" -DORV_BUILD_TOOLS=OFF

echo
echo "==== Summary ===="
printf '%s\n' "${results[@]}"
if ((failures > 0)); then
  echo "$failures sanitizer suites failed"
  exit 1
fi
echo "All sanitizer suites passed"
