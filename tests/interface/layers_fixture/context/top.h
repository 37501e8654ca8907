// The top layer, which may include every other.
#include "base/piece.h"
#include "render/worker.h"
