// The public header's version macros, checked against the version the
// library is built and installed as (the project's), so that the two cannot
// drift apart.

#include "orv_ipu_render.h"

static_assert(ORV_IPU_RENDER_VERSION_MAJOR == ORV_PROJECT_VERSION_MAJOR &&
                  ORV_IPU_RENDER_VERSION_MINOR == ORV_PROJECT_VERSION_MINOR &&
                  ORV_IPU_RENDER_VERSION_PATCH == ORV_PROJECT_VERSION_PATCH,
              "the header's version is the project's");
static_assert(ORV_IPU_RENDER_VERSION == ORV_IPU_RENDER_VERSION_MAJOR * 10000 +
                                            ORV_IPU_RENDER_VERSION_MINOR * 100 +
                                            ORV_IPU_RENDER_VERSION_PATCH,
              "the combined version number");
