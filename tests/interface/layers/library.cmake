# The render library's folders in src/, lowest first:
#
#   base      the mutex and its lock holder, the thread-safety annotations
#   buffer    the output buffers, handed from the render side to the display
#             side and read by the copy-out
#   render    requests, the render thread, the IPU task  (on buffer)
#   present   the display queue and pacing               (on buffer)
#   blit      the pixel copy-out and format counts       (on buffer)
#   context   the render context and the six exported functions (on all)
#
# render, present and blit stand side by side: none includes another. Bare
# names are the public header and the IPU boundary's, found on the include
# path.

set(trees src)
set(src_layers base buffer render present blit context)
set(below_base "")
set(below_buffer base)
set(below_render base buffer)
set(below_present base buffer)
set(below_blit base buffer)
set(below_context base buffer render present blit)
# The IPU boundary, which every layer may include.
set(outside orv_ipu)
