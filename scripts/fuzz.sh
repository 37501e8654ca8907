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
# Usage: scripts/fuzz.sh [--seconds N] [--target NAME]... [-j JOBS]
#                        [--build-root DIR]
# The time per target defaults to ORV_FUZZ_SECONDS, or 60.

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

all_targets=(send_message_fuzzer copy_fuzzer task_setup_fuzzer)
seconds=${ORV_FUZZ_SECONDS:-60}
jobs=$(nproc)
build_root="$repo/build"
targets=()
# Bound on one input: a slow one is a finding too.
input_timeout_s=30

usage() {
  echo "Usage: $0 [--seconds N] [--target NAME]... [-j JOBS] [--build-root DIR]"
  echo "Targets: ${all_targets[*]} (all by default)"
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds)
      if [[ $# -lt 2 || ! "$2" =~ ^[1-9][0-9]*$ ]]; then
        usage >&2
        exit 2
      fi
      seconds=$2
      shift 2
      ;;
    --target)
      if [[ $# -lt 2 || ! " ${all_targets[*]} " =~ " $2 " ]]; then
        usage >&2
        exit 2
      fi
      targets+=("$2")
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
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "ORV_FUZZ_SECONDS must be a whole number of seconds" >&2
  exit 2
fi
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")

deps_require cmake ninja-build clang-14 libclang-rt-14-dev || exit 1

dir="$build_root/fuzz"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
echo "==== fuzz: configure and build ===="
cmake -S "$repo" -B "$dir" -G Ninja -DORV_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="$flags" -DORV_NO_UNDEFINED=OFF -DORV_BUILD_FUZZERS=ON \
  -DORV_BUILD_TESTS=OFF -DORV_BUILD_TOOLS=OFF -DORV_BUILD_BENCHMARKS=OFF ||
  exit 1
cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}" || exit 1

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

results=()
failures=0
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target"
  log="$dir/$target.log"
  mkdir -p "$corpus" "$artifacts"
  echo
  echo "==== fuzz: $target for ${seconds}s ===="
  "$dir/fuzz/$target" -max_total_time="$seconds" -timeout="$input_timeout_s" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$repo/fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  tail -n 15 "$log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  if [[ $status -eq 0 ]]; then
    verdict=passed
  else
    verdict=FAILED
    failures=$((failures + 1))
  fi
  results+=("$(printf '%-20s %-7s %10s inputs run, %5s in the working corpus' \
    "$target" "$verdict" "${runs:-?}" "$units")")
done

echo
echo "==== Summary ===="
printf '%s\n' "${results[@]}"
if ((failures > 0)); then
  echo "$failures fuzz targets failed; crashing inputs are in $dir/artifacts"
  exit 1
fi
echo "All fuzz targets passed"
