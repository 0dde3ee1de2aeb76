// The graphics built-ins. The graphics server is not shipped with this build, so starting
// it fails the way a missing server program does.
#include "console/builtins.h"
#include "engine/errors.h"

namespace morvenix {

namespace {
constexpr std::int16_t cannot_load_graphics_server = 32;
}  // namespace

void builtin_graphics(std::int16_t, std::int16_t, std::int16_t) {
    report_error(cannot_load_graphics_server);
}

}  // namespace morvenix
