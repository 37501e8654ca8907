// The helpers below every test folder: the code's headers are theirs to
// include, a test folder's are not (the check must reject the last include).
#include "render/request.h"
#include "gst/util.h"
