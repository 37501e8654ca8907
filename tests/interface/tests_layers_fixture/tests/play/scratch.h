// A test folder's helper, on support/.
#include "support/frames.h"
