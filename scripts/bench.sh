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
# The build is the bench preset's, in build/bench (on
# CMAKE_BUILD_PARALLEL_LEVEL's jobs). Arguments after -- go to every
# benchmark program, in place of the default
# "--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
# --benchmark_report_aggregates_only=true". With --cpus LIST every program
# runs under "taskset -c LIST"; give it two cores or more, since the pipeline
# benchmark runs a player thread and a render thread.
# Exits non-zero when the build or any benchmark program fails.
#
# Usage: scripts/bench.sh [-v] [--cpus LIST] [-- BENCHMARK_ARGUMENT...]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

cpus=""
verbose=0
bench_args=(--benchmark_repetitions=5
  --benchmark_enable_random_interleaving=true
  --benchmark_report_aggregates_only=true)
usage="Usage: $0 [-v] [--cpus LIST] [-- BENCHMARK_ARGUMENT...]"
while [[ $# -gt 0 ]]; do
  case "$1" in
    -v | --verbose)
      verbose=1
      shift
      ;;
    --cpus)
      [[ $# -ge 2 && -n "$2" ]] || { echo "$usage" >&2; exit 2; }
      cpus=$2
      shift 2
      ;;
    --)
      shift
      bench_args=("$@")
      break
      ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    *)
      echo "$usage" >&2
      exit 2
      ;;
  esac
done
build_dir="$repo/build/bench"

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

mkdir -p "$build_dir"
cd "$repo" || exit 1
if ! quietly "$build_dir/configure.log" cmake --preset bench; then
  echo "bench: configure failed ($build_dir/configure.log)"
  exit 1
fi
if ! quietly "$build_dir/build.log" cmake --build --preset bench; then
  echo "bench: build failed ($build_dir/build.log)"
  exit 1
fi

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
