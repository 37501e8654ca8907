#!/usr/bin/env bash
# Builds the benchmarks in a Release build and runs every benchmark program
# in bench/, one after the other, printing each report with its closing
# table of ratios, after a line that names the machine.
#
# Missing Debian packages for the build are installed with apt-get when run
# as root and named otherwise. libyuv-dev and libswscale-dev, which the
# benchmarks are set beside, are optional: installed when run as root,
# otherwise their comparisons are left out and the command that would
# install them is printed.
#
# The build is in build/bench (or DIR with --build-dir). Arguments after --
# go to every benchmark program, in place of the default
# "--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
# --benchmark_report_aggregates_only=true". With --cpus LIST every program
# runs under "taskset -c LIST"; give it two cores or more, since the pipeline
# benchmark runs a player thread and a render thread.
# Exits non-zero when the build or any benchmark program fails.
#
# Usage: scripts/bench.sh [-j JOBS] [--build-dir DIR] [--cpus LIST]
#                         [-- BENCHMARK_ARGUMENT...]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

jobs=$(nproc)
build_dir="$repo/build/bench"
cpus=""
bench_args=(--benchmark_repetitions=5
  --benchmark_enable_random_interleaving=true
  --benchmark_report_aggregates_only=true)

usage() {
  echo "Usage: $0 [-j JOBS] [--build-dir DIR] [--cpus LIST] [-- BENCHMARK_ARGUMENT...]"
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    -j)
      if [[ $# -lt 2 || ! "$2" =~ ^[1-9][0-9]*$ ]]; then
        usage >&2
        exit 2
      fi
      jobs=$2
      shift 2
      ;;
    --build-dir)
      if [[ $# -lt 2 ]]; then
        usage >&2
        exit 2
      fi
      build_dir=$(realpath -m "$2")
      shift 2
      ;;
    --cpus)
      if [[ $# -lt 2 ]]; then
        usage >&2
        exit 2
      fi
      cpus=$2
      shift 2
      ;;
    --)
      shift
      bench_args=("$@")
      break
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

# ---- Packages ---------------------------------------------------------------

deps_require cmake ninja-build g++ libbenchmark-dev || exit 1
if [[ -n "$cpus" ]]; then
  deps_require util-linux || exit 1
fi

optional=(libyuv-dev libswscale-dev)
if [[ $(id -u) -eq 0 ]]; then
  if ! deps_require "${optional[@]}"; then
    echo "Could not install ${optional[*]}; their comparisons are left out" >&2
  fi
else
  mapfile -t missing < <(deps_missing "${optional[@]}")
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Left out: the comparisons with ${missing[*]}; install with:" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  fi
fi

# ---- Build ------------------------------------------------------------------

echo "==== configure and build in $build_dir ===="
cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DORV_BUILD_BENCHMARKS=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_TOOLS=OFF ||
  exit 1
cmake --build "$build_dir" --parallel "$jobs" || exit 1

# ---- Run --------------------------------------------------------------------

shopt -s nullglob
programs=("$build_dir"/bench/orv_*_bench)
if [[ ${#programs[@]} -eq 0 ]]; then
  echo "No benchmark program was built in $build_dir/bench" >&2
  exit 1
fi

model=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
echo
echo "Machine: ${model:-unknown processor}, $(nproc) cores online"

runner=()
if [[ -n "$cpus" ]]; then
  runner=(taskset -c "$cpus")
fi

failed=()
for program in "${programs[@]}"; do
  echo
  echo "==== $(basename "$program") ===="
  if ! "${runner[@]}" "$program" "${bench_args[@]}"; then
    failed+=("$(basename "$program")")
  fi
done

echo
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Failed: ${failed[*]}"
  exit 1
fi
echo "All ${#programs[@]} benchmark programs ran"
