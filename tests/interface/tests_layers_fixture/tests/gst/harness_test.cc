// Another test folder's file, by a bare name that the include path finds
// there: the check must reject it.
#include "scratch.h"
