// Its own files, by either name, and support/'s.
#include "gst/util.h"
#include "util.h"
#include "support/frames.h"
