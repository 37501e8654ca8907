// A lower layer that reaches up: the check must reject its last include.
#include "base/piece.h"
#include "buffer/frame.h"
#include "context/top.h"
