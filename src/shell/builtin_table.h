#pragma once
// The table of the built-ins' handlers, in the rows of builtin_names.
#include <array>

#include "base/builtin_names.h"
#include "engine/instructions.h"

namespace morvenix {

extern const std::array<builtin_entry, builtin_count> builtin_table;

}  // namespace morvenix
