#!/usr/bin/env bash
# Builds the project (Release, in build/play) and runs the reference player
# orv-play on its built-in clip, writing its summary and pictures to
# build/play/out. Extra arguments go to orv-play (see its --help):
#
#   scripts/play.sh --ipu-delay 50     # a slow IPU
#   scripts/play.sh clip.mp4           # a video file
#   scripts/play.sh clip.mp4 --window  # watched in a window, in real time
#
# Missing Debian packages are installed with apt-get when run as root and
# named otherwise.

set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build/play"
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

deps_require cmake ninja-build g++ libpng-dev libcairo2-dev libavformat-dev \
  libavcodec-dev libavutil-dev libswscale-dev libsdl2-dev || exit 1
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DORV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target orv-play
# A fresh directory, so that no picture of an earlier run is left among them.
rm -rf "$build/out"
exec "$build/tools/orv-play" --out "$build/out" "$@"
