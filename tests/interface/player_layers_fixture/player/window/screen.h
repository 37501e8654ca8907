// A window on the run, as the order allows.
#include "run/loop.h"
