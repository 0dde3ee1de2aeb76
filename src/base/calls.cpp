// The argument count check of every built-in.
#include "base/calls.h"

#include "base/errors.h"

namespace morvenix {

void require_arguments(std::int16_t first, std::int16_t end, std::int16_t count) {
    if (end - first != count) report_error(error_syntax);
}

}  // namespace morvenix
