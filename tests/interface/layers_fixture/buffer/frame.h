// The layer above base, which every side may include.
#include "base/piece.h"
