// A test folder's own helper, on support/.
#include "support/frames.h"
