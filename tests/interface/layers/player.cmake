# orv-play's folders, over the host library, which includes none of the
# player's files. The layers, lowest first:
#
#   host     the frame pool in IPU memory, decoding into it, colours and
#            orientation; it sees the public header and the IPU boundary
#   input    the sources of frames: a file through libav, the built-in clip
#   base     the command line, the IPU's emulation, images, the files being
#            written                               (on input: --version
#                                                   names libav's versions)
#   run      the run and its two clocks: the render and display sides, the
#            loop, the request tracker, the log, progress, the stop signals
#   output   what the player writes: the analysis, the summary and JSON,
#            pictures, the output folder, libav's messages   (on run)
#   window   the SDL window and the windowed run             (on run)
#   player   the files at the folder's top, main.cc and the player that
#            puts a run together                              (on all)
#
# A bare name that is neither the player's nor the host library's own is the
# public header.

set(trees player host)
set(player_name tools/orv-play)
set(player_layers input base run output window)
set(player_top player)
set(host_layer host)
set(below_host "")
set(below_input host)
set(below_base host input)
set(below_run host input base)
set(below_output host input base run)
set(below_window host input base run)
set(below_player host input base run output window)
# The host library's public headers.
set(alias_orv_host host)
# The IPU boundary for all; the stand-in's control header for the player,
# whose --emulate drives it.
set(outside orv_ipu)
set(player_outside ipusim)
