// The top layer, which may include every other.
#include "base/piece.h"
#include "buffer/frame.h"
#include "present/view.h"
#include "render/worker.h"
