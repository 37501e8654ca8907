// A run that reaches up to the window: the check must reject this file.
#include "input/source.h"
#include "window/screen.h"
