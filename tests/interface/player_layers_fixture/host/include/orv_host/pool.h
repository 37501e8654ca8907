// The host library's header.
#include "orv_ipu/ipu_lib.h"
