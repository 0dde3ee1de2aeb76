#pragma once
// The settings chosen by the command-line options (base.settings) and the sizes they imply.
#include <cstddef>
#include <cstdint>

#include "base/state.h"

namespace morvenix {

constexpr std::size_t path_size = 128;

}  // namespace morvenix
