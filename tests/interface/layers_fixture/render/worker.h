// A lower layer that reaches up: the check must reject this file.
#include "base/piece.h"
#include "context/top.h"
