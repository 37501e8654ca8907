// The host library reaching into the player: the check must reject this.
#include "input/source.h"
#include "orv_host/pool.h"
#include "pool_rows.h"
