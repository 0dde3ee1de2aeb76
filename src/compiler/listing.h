#pragma once
// The p-code listing printed by dis.
#include <cstdint>

namespace morvenix {

// Lists every instruction whose line lies in [lo, hi]; -1 leaves a bound open.
void list_pcode(std::int16_t lo, std::int16_t hi);

}  // namespace morvenix
