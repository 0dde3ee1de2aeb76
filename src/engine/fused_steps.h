#pragma once
// How the run loop takes the code: runs of plain instructions as one step, and common
// sequences (the FOR test, a comparison feeding a conditional jump) as one instruction.
#include <cstdint>

namespace morvenix {

// Works out the steps and handlers again around the instruction just written at index.
void note_emitted(std::int16_t index);

}  // namespace morvenix
