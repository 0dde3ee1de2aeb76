// suspend: going resident arrives with resident operation; until then the built-in
// reports that it cannot be done.
#include "resident/suspend.h"

#include "engine/errors.h"

namespace morvenix {

void builtin_suspend(std::int16_t, std::int16_t, std::int16_t) { report_error(error_internal); }

}  // namespace morvenix
