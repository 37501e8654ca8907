// The size at which the IPU makes a picture for a display of a fixed mode:
// as large as the display allows (within the render library's output
// bounds) with the picture's display aspect, in square pixels, so that a
// sink that centres it on the screen neither scales nor stretches it.
//
// Thread-safety: a pure function.

#ifndef ORV_GST_DISPLAY_FIT_H_
#define ORV_GST_DISPLAY_FIT_H_

struct PictureSize {
  int width = 0;   // pixels
  int height = 0;  // rows
};

// The picture of `width` x `height` with pixels of aspect `parN`/`parD`
// fitted into a display of `displayWidth` x `displayHeight`. REQUIRES: all
// positive.
PictureSize FitToDisplay(int width, int height, int parN, int parD,
                         int displayWidth, int displayHeight);

#endif  // ORV_GST_DISPLAY_FIT_H_
