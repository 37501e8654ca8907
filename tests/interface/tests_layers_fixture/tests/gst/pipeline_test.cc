// Its own files, by either name, and the one include the table allows.
#include "gst/util.h"
#include "util.h"
#include "play/media.h"
