// A side that reaches sideways into another side: the check must reject
// the second include only.
#include "buffer/frame.h"
#include "render/worker.h"
