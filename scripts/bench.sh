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
# The build is in build/bench (or DIR/bench with --build-root). Arguments after --
# go to every benchmark program, in place of the default
# "--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
# --benchmark_report_aggregates_only=true". With --cpus LIST every program
# runs under "taskset -c LIST"; give it two cores or more, since the pipeline
# benchmark runs a player thread and a render thread.
# Exits non-zero when the build or any benchmark program fails.
#
# Usage: scripts/bench.sh [-j JOBS] [--build-root DIR] [-v] [--cpus LIST]
#                         [-- BENCHMARK_ARGUMENT...]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"
# shellcheck source=scripts/options.sh
source "$repo/scripts/options.sh"
# shellcheck source=scripts/suites.sh
source "$repo/scripts/suites.sh"

cpus=""
bench_args=(--benchmark_repetitions=5
  --benchmark_enable_random_interleaving=true
  --benchmark_report_aggregates_only=true)

option_suites=()
option_usage="$0 [-j JOBS] [--build-root DIR] [-v] [--cpus LIST] [-- BENCHMARK_ARGUMENT...]"
script_option() {
  case "$1" in
    --cpus)
      [[ $# -ge 2 && -n "$2" ]] || return 1
      cpus=$2
      option_used=2
      ;;
    --)
      shift
      bench_args=("$@")
      option_used=$(($# + 1))
      ;;
    *) return 1 ;;
  esac
}
options_parse "$@"
build_dir="$build_root/bench"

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
if ! suite_log "$build_dir/configure.log" cmake -S "$repo" -B "$build_dir" \
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_BENCHMARKS=ON \
  -DORV_BUILD_TESTS=OFF -DORV_BUILD_TOOLS=OFF; then
  ((verbose)) || cat "$build_dir/configure.log"
  echo "bench: configure failed ($build_dir/configure.log)"
  exit 1
fi
if ! suite_log "$build_dir/build.log" \
  cmake --build "$build_dir" --parallel "$jobs"; then
  ((verbose)) || suite_build_messages "$build_dir/build.log"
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
