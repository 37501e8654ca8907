// Another test folder's file, by its path: the check must reject it.
#include "support/frames.h"
#include "play/scratch.h"
