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
# --build-root) and prints one line; a failing one also prints what failed
# in full. Exits non-zero when any suite fails.
#
# Usage: scripts/sanitize.sh [--skip SUITE]... [-j JOBS] [--build-root DIR]
#                            [-v]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"
# shellcheck source=scripts/options.sh
source "$repo/scripts/options.sh"
# shellcheck source=scripts/suites.sh
source "$repo/scripts/suites.sh"

option_suites=(gcc-tsan gcc-asan clang-tsan clang-asan)
option_usage="$0 [--skip SUITE]... [-j JOBS] [--build-root DIR] [-v]"
options_parse "$@"

# Bound on one test; sanitized code runs several times slower.
test_timeout_s=600

deps_require cmake ninja-build g++ clang googletest libgtest-dev pkgconf-bin \
  >/dev/null || exit 1

# Reports end the process with a failing status; UndefinedBehaviorSanitizer
# reports stop it too, since the code is built with -fno-sanitize-recover.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$repo/scripts/tsan.supp"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$repo/scripts/lsan.supp:print_suppressions=0"

tsan_flags="-fsanitize=thread"
asan_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# sanitized_suite SUITE COMPILER FLAGS [CMAKE_ARGUMENT]...
sanitized_suite() {
  local suite=$1 compiler=$2 flags=$3
  shift 3
  suite_run "$suite" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DORV_NO_UNDEFINED=OFF -DORV_BUILD_BENCHMARKS=OFF "$@"
}

sanitized_suite gcc-tsan g++ "$tsan_flags"
sanitized_suite gcc-asan g++ "$asan_flags"
sanitized_suite clang-tsan clang++ "$tsan_flags" -DORV_BUILD_TOOLS=OFF
sanitized_suite clang-asan clang++ "$asan_flags" -DORV_BUILD_TOOLS=OFF

suites_finish
