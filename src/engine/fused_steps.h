#pragma once
// Common sequences of instructions (the FOR test, the end of a FOR loop, a comparison
// feeding a conditional jump) run as one instruction.
#include <cstdint>

namespace morvenix {

// Works out the handlers again around the instruction just written at index.
void note_emitted(std::int16_t index);

}  // namespace morvenix
