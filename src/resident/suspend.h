#pragma once
// The suspend built-in.
#include <cstdint>

namespace morvenix {

void builtin_suspend(std::int16_t first, std::int16_t end, std::int16_t result);

}  // namespace morvenix
