#!/usr/bin/env bash
# Counts the instructions that the copy-out executes per pixel on 32-bit ARM,
# and those of the host library's colour correction,
# under user-mode emulation, on a core with NEON (cortex-a15) and on one
# without (cortex-r5f), and prints them as a table beside memcpy of the same
# output bytes; and, where GStreamer is there for armhf, what GStreamer's
# video path costs per frame with orvipusink and without it.
#
# It builds the qemu plugin bench/count/insn_count_plugin.cc with the host's
# g++, and the library with bench/count/count_copies.cc for armhf (Release);
# then runs each copy of a 1280x720 frame for 0 and for 10 passes under
# "qemu-arm -cpu CORE -plugin", and divides the difference of the two counts
# by the pixels of 10 passes. Counts are deterministic, so one run is enough.
# It also checks that both cores made the same output. The video path
# (bench/count/count_gst.cc) runs 5 and 25 frames of 1920x1080 I420 shown
# at 1280x720; its count less the source's, over 20 frames, is the path's
# per frame. Those counts vary by a few hundred thousand instructions from
# run to run: the render library's threads wait by polling, as often as
# the moment they run at asks.
#
# Missing Debian packages are installed with apt-get when run as root and
# named otherwise. The library builds with the count preset (in build/count,
# on CMAKE_BUILD_PARALLEL_LEVEL's jobs); the builds print nothing unless
# they fail (or with -v). Exits non-zero when a build or a run fails.
#
# Usage: scripts/count.sh [-v]

set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$repo/scripts/deps.sh"

sysroot=/usr/arm-linux-gnueabihf
cores=(cortex-a15 cortex-r5f)
passes=10
pixels=$((1280 * 720))
build_dir="$repo/build/count"

verbose=0
case "${1:-}" in
  "") ;;
  -v | --verbose) verbose=1 ;;
  *)
    echo "Usage: $0 [-v]" >&2
    exit 2
    ;;
esac

deps_require cmake ninja-build g++ g++-arm-linux-gnueabihf qemu-user >/dev/null ||
  exit 1
# The video path needs GStreamer for armhf, before the build is configured:
# its development files for the plugin, and the plugins the path runs
# through. Without them that table is left out.
gst_program=""
if deps_require_armhf libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev \
  gstreamer1.0-plugins-base >/dev/null; then
  gst_program="$build_dir/bench/count/orv_count_gst"
fi

# ---- Build ------------------------------------------------------------------

plugin="$build_dir/libinsn_count.so"
mkdir -p "$build_dir" || exit 1
cd "$repo" || exit 1
if ! quietly "$build_dir/plugin.log" g++ -std=c++17 -O2 -Wall -Wextra \
  -Wpedantic -Werror -shared -fPIC -o "$plugin" \
  "$repo/bench/count/insn_count_plugin.cc"; then
  echo "count: plugin build failed ($build_dir/plugin.log)"
  exit 1
fi
if ! quietly "$build_dir/configure.log" cmake --preset count; then
  echo "count: configure failed ($build_dir/configure.log)"
  exit 1
fi
if ! quietly "$build_dir/build.log" cmake --build --preset count; then
  echo "count: build failed ($build_dir/build.log)"
  exit 1
fi
if [[ -n "$gst_program" ]] && ! quietly "$build_dir/build-gst.log" \
  cmake --build "$build_dir" --target orv_count_gst; then
  echo "count: build failed ($build_dir/build-gst.log)"
  exit 1
fi
copies_program="$build_dir/bench/count/orv_count_copies"
colour_program="$build_dir/bench/count/orv_count_colour"

# ---- Count ------------------------------------------------------------------

log="$build_dir/qemu.log"

# The video path's registry: GStreamer's plugins that it uses, for armhf,
# scanned in the process as emulation needs.
gst_plugins="$build_dir/gst-plugins"
rm -rf "$gst_plugins" && mkdir -p "$gst_plugins"
for name in coreelements videotestsrc videoconvertscale; do
  ln -s "/usr/lib/arm-linux-gnueabihf/gstreamer-1.0/libgst$name.so" \
    "$gst_plugins/libgst$name.so"
done
gst_env=(-E "GST_PLUGIN_SYSTEM_PATH_1_0=$gst_plugins" -E GST_PLUGIN_PATH_1_0=
  -E GST_REGISTRY_FORK=no -E "GST_REGISTRY_1_0=$build_dir/gst-registry.bin")

# run CORE COPY PASSES: runs $program (set by table); prints the
# instructions executed and the program's
# line (which holds a sum of its output).
run() {
  rm -f "$log"
  local line
  line=$(qemu-arm -cpu "$1" -L "$sysroot" -E "LD_LIBRARY_PATH=$sysroot/lib" \
    "${gst_env[@]}" -d plugin -D "$log" -plugin "$plugin" "$program" "$2" "$3" \
    2>/dev/null) ||
    return 1
  local count
  count=$(sed -n 's/^instructions \([0-9]*\)$/\1/p' "$log")
  [[ -n "$count" ]] || return 1
  echo "$count $line"
}

# per_pixel CORE COPY: sets figure to the instructions per pixel of the
# copy, and output[CORE COPY] to the program's line.
declare -A output=()
figure=""
per_pixel() {
  local none full
  none=$(run "$1" "$2" 0) || return 1
  full=$(run "$1" "$2" "$passes") || return 1
  output[$1 $2]=${full#* }
  figure=$(awk -v a="${none%% *}" -v b="${full%% *}" -v p=$((passes * pixels)) \
    'BEGIN { printf "%.2f", (b - a) / p }')
}

copies=(rgb565-rows32 rgb565-picture bgr32-rows16 bgr32-rows32 bgr32-picture
  rgb565-rows16 memcpy-rows32 memcpy-rows16)
corrections=(bt709-in-place bt709-copy full-range-in-place full-range-copy)
declare -A label=(
  [rgb565-rows32]='RGB565 frame → 32-bit, `OrvIpuBlit` rows'
  [rgb565-picture]='RGB565 frame → 32-bit, `OrvIpuBlitRGBAPic`'
  [bgr32-rows16]='32-bit frame → RGB565, `OrvIpuBlit` rows'
  [bgr32-rows32]='32-bit frame → 32-bit, `OrvIpuBlit` rows'
  [bgr32-picture]='32-bit frame → 32-bit, `OrvIpuBlitRGBAPic`'
  [rgb565-rows16]='RGB565 frame → RGB565, `OrvIpuBlit` rows'
  [memcpy-rows32]='`memcpy` of the 32-bit rows'
  [memcpy-rows16]='`memcpy` of the 16-bit rows'
  [bt709-in-place]='BT.709 → BT.601, in place'
  [bt709-copy]='BT.709 → BT.601, into another frame'
  [full-range-in-place]='BT.709 full range → BT.601 limited, in place'
  [full-range-copy]='BT.709 full range → BT.601 limited, into another frame'
)

# table MEASURE PROGRAM HEADING ITEM...: measures each ITEM of PROGRAM on
# both cores with the function MEASURE (per_pixel, or per_frame below),
# which sets figure, and prints a row of the figures under a first column
# named HEADING; a count that fails is printed as such and fails the run.
failed=0
table() {
  local measure=$1
  program=$2
  local heading=$3 item core row
  shift 3
  echo "| $heading | ${cores[0]} (NEON) | ${cores[1]} (no NEON) |"
  echo "|---|---|---|"
  for item in "$@"; do
    row="| ${label[$item]} |"
    for core in "${cores[@]}"; do
      if "$measure" "$core" "$item"; then
        row+=" $figure |"
      else
        row+=" failed |"
        failed=1
      fi
    done
    echo "$row"
  done
}

echo
echo "Instructions per pixel, 1280x720, $passes passes minus none:"
echo
table per_pixel "$copies_program" copy "${copies[@]}"

echo
echo "Host colour correction, instructions per pixel, 1280x720 I420," \
  "$passes passes minus none:"
echo
table per_pixel "$colour_program" correction "${corrections[@]}"

# per_frame CORE PATH: sets figure to the instructions per frame of the
# video path, less the source's, in millions.
declare -A source_frames=()
frames_few=5
frames_more=25
path_per_frame() {
  local few more
  few=$(run "$1" "$2" "$frames_few") || return 1
  more=$(run "$1" "$2" "$frames_more") || return 1
  echo $(((${more%% *} - ${few%% *}) / (frames_more - frames_few)))
}
per_frame() {
  local own
  if [[ -z "${source_frames[$1]:-}" ]]; then
    source_frames[$1]=$(path_per_frame "$1" source) || return 1
  fi
  own=$(path_per_frame "$1" "$2") || return 1
  figure=$(awk -v a="$own" -v s="${source_frames[$1]}" \
    'BEGIN { printf "%.2f", (a - s) / 1e6 }')
}

if [[ -n "$gst_program" ]]; then
  program=$gst_program
  # Once, so that the registry exists before anything is counted.
  run "${cores[0]}" source 0 >/dev/null || failed=1
  label+=(
    [videoconvert]='`videoconvert ! videoscale` (without orvipusink)'
    [orvipusink-bt601]='orvipusink, BT.601 video'
    [orvipusink-bt709]='orvipusink, BT.709 video (corrected on the way in)'
  )
  echo
  echo "GStreamer's video path, millions of instructions per frame," \
    "1920x1080 I420 shown at 1280x720 BGRx, $frames_more frames minus" \
    "$frames_few, less the source's:"
  echo
  table per_frame "$gst_program" path videoconvert orvipusink-bt601 \
    orvipusink-bt709
else
  echo
  echo "GStreamer's video path: not counted, GStreamer for armhf not installed"
fi

for copy in "${copies[@]}" "${corrections[@]}"; do
  if [[ "${output[${cores[0]} $copy]:-}" != "${output[${cores[1]} $copy]:-}" ]]; then
    echo "The cores made different output for $copy:" \
      "${output[${cores[0]} $copy]:-none} / ${output[${cores[1]} $copy]:-none}" >&2
    failed=1
  fi
done
exit $failed
