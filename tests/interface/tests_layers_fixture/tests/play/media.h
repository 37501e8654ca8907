// A test folder's helper, on support/ and the code.
#include "support/frames.h"
#include "orv_host/frame_pool.h"
