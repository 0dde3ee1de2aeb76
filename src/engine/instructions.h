#pragma once
// The instruction set: the opcode handlers, and the built-ins' handlers the call instruction
// runs by row.
#include <array>
#include <cstdint>

#include "base/calls.h"
#include "base/host.h"
#include "engine/program_code.h"

namespace morvenix {

struct opcode_row {
    opcode op;
    const char* mnemonic;
    opcode_handler handler;
};
extern const std::array<opcode_row, 29> opcode_table;

}  // namespace morvenix
