// The top of the player, which may include every folder.
#include "run/loop.h"
#include "window/screen.h"
