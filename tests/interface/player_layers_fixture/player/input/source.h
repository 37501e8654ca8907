// The input on the host library, as the order allows.
#include "orv_host/pool.h"
