// The graphics built-ins. The graphics server is not shipped with this build, so starting
// it fails the way a missing server program does.
#include "console/builtins.h"
#include "console/graphics.h"
#include "engine/errors.h"

namespace morvenix {

void builtin_graphics(std::int16_t, std::int16_t, std::int16_t) {
    report_error(error_graphics_load);
}

void graph_shutdown() {}

}  // namespace morvenix
