#!/usr/bin/env bash
# Builds the project (Release, in build/play) and runs the reference player
# orv-play on its built-in clip, writing its summary and pictures to
# build/play/out, which is made afresh for each run. Extra arguments go to
# orv-play (see its --help); with an --out of their own, that directory is
# used instead and left as the player leaves it:
#
#   scripts/play.sh --ipu-delay 50     # a slow IPU
#   scripts/play.sh clip.mp4           # a video file
#   scripts/play.sh clip.mp4 --window  # watched in a window, in real time
#   scripts/play.sh --json > run.json  # standard output is the player's alone
#
# The build's messages go to build/play/build.log and are shown, on
# standard error, only when the build fails. ORV_PLAY_BUILD_DIR builds
# somewhere other than build/play.
#
# Missing Debian packages are installed with apt-get when run as root and
# named otherwise.

set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ORV_PLAY_BUILD_DIR:-$repo/build/play}"
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

deps_require cmake ninja-build g++ libpng-dev libcairo2-dev libavformat-dev \
  libavcodec-dev libavutil-dev libswscale-dev libsdl2-dev >&2 || exit 1

mkdir -p "$build"
log="$build/build.log"
if ! {
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORV_BUILD_TESTS=OFF &&
    cmake --build "$build" --target orv-play
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "scripts/play.sh: the build failed (messages above, also in $log)" >&2
  exit 1
fi

own_out=yes
for arg in "$@"; do
  case "$arg" in
    --out | --out=*) own_out=no ;;
  esac
done
if [[ $own_out == yes ]]; then
  # The script's own directory, made afresh, so that no picture of an
  # earlier run is left among the new ones.
  rm -rf "$build/out"
  set -- --out "$build/out" "$@"
fi
exec "$build/tools/orv-play" "$@"
