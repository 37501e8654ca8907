// A benchmark on support/.
#include "ratio_reporter.h"
#include "support/frames.h"
