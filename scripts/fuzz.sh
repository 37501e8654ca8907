#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang++ (AddressSanitizer and
# UndefinedBehaviorSanitizer, the library and the stand-in instrumented for
# coverage too) and runs each for a bounded time, starting from its seed
# corpus in fuzz/corpus/<target>. Any crash, sanitizer report or failed
# check fails the run; the input that caused it is kept as
# <build>/artifacts/<target>/crash-*. New inputs the fuzzer finds go to a
# working corpus in the build directory, never into the repository.
#
# Missing Debian packages are installed with apt-get when run as root and
# named otherwise. Builds in build/fuzz (or DIR/fuzz with --build-root).
#
# Prints one line per target; a failing one also prints the fuzzer's whole
# report.
#
# Usage: scripts/fuzz.sh [--seconds N] [--target NAME]... [-j JOBS]
#                        [--build-root DIR] [-v]
# The time per target defaults to ORV_FUZZ_SECONDS, or 60.

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"
# shellcheck source=scripts/options.sh
source "$repo/scripts/options.sh"
# shellcheck source=scripts/suites.sh
source "$repo/scripts/suites.sh"

all_targets=(send_message_fuzzer copy_fuzzer task_setup_fuzzer)
seconds=${ORV_FUZZ_SECONDS:-60}
targets=()
# Bound on one input: a slow one is a finding too.
input_timeout_s=30

option_suites=()
option_usage="$0 [--seconds N] [--target NAME]... [-j JOBS] [--build-root DIR] [-v]"
option_help="Targets: ${all_targets[*]} (all by default)"
script_option() {
  case "$1" in
    --seconds)
      [[ $# -ge 2 ]] && options_count "$2" || return 1
      seconds=$2
      ;;
    --target)
      [[ $# -ge 2 && " ${all_targets[*]} " == *" $2 "* ]] || return 1
      targets+=("$2")
      ;;
    *) return 1 ;;
  esac
  option_used=2
}
options_parse "$@"
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "ORV_FUZZ_SECONDS must be a whole number of seconds" >&2
  exit 2
fi
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")

deps_require cmake ninja-build clang-14 libclang-rt-14-dev >/dev/null || exit 1

dir="$build_root/fuzz"
mkdir -p "$dir"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
if ! suite_log "$dir/configure.log" cmake -S "$repo" -B "$dir" -G Ninja \
  -DORV_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS="$flags" \
  -DORV_NO_UNDEFINED=OFF -DORV_BUILD_FUZZERS=ON -DORV_BUILD_TESTS=OFF \
  -DORV_BUILD_TOOLS=OFF -DORV_BUILD_BENCHMARKS=OFF; then
  ((verbose)) || cat "$dir/configure.log"
  echo "fuzz: configure failed ($dir/configure.log)"
  exit 1
fi
if ! suite_log "$dir/build.log" \
  cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"; then
  ((verbose)) || suite_build_messages "$dir/build.log"
  echo "fuzz: build failed ($dir/build.log)"
  exit 1
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# One line per target; a failing one is followed by its whole log, which
# holds the fuzzer's report.
failures=0
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target"
  log="$dir/$target.log"
  mkdir -p "$corpus" "$artifacts"
  suite_log "$log" "$dir/fuzz/$target" -max_total_time="$seconds" \
    -timeout="$input_timeout_s" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$repo/fuzz/corpus/$target"
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  if [[ $status -eq 0 ]]; then
    verdict=passed
  else
    verdict=FAILED
    failures=$((failures + 1))
  fi
  printf '%-20s %-7s %5ss %10s inputs run, %5s in the working corpus\n' \
    "$target" "$verdict" "$seconds" "${runs:-?}" "$units"
  if [[ $status -ne 0 ]] && ((!verbose)); then
    cat "$log"
    echo
  fi
done

if ((failures > 0)); then
  echo "$failures fuzz targets failed; crashing inputs are in $dir/artifacts"
  exit 1
fi
echo "All ${#targets[@]} fuzz targets passed"
