// A fuzzer shares support/ and includes the code, but no test folder's
// files: the check must reject the last include.
#include "fuzz_reader.h"
#include "support/frames.h"
#include "context/render_context.h"
#include "play/media.h"
