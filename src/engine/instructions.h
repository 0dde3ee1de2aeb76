#pragma once
// The instruction set: the opcode handlers, and the built-ins' handlers the call instruction
// runs by row.
#include <array>
#include <cstdint>

#include "base/calls.h"
#include "engine/program_code.h"

namespace morvenix {

struct builtin_entry {
    const char* name;
    builtin_handler handler;
};
// The handlers by row of builtin_names. The table needs every layer's handlers, so the
// layer that sees them all assembles it and hands it down at start-up.
extern const builtin_entry* builtin_handlers;

struct opcode_row {
    opcode op;
    const char* mnemonic;
    opcode_handler handler;
};
extern const std::array<opcode_row, 29> opcode_table;

}  // namespace morvenix
