#pragma once
// Helpers for the compiler's unit tests: a fresh table per test and the number of the
// error an operation raises.
#include <cstdint>

#include "compiler/arrays.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "console/screen.h"
#include "engine/errors.h"
#include "error_of.h"
#include "platform/platform.h"

namespace morvenix::testing {

using test_errors::error_of;

inline void fresh_tables(std::int16_t symbols = 175, std::int16_t instructions = 750,
                         std::int16_t data = 100) {
    // Error messages are printed through the screen layer, which needs a machine.
    platform_init();
    console = console_state{};
    screen_init();
    symbol_table_init(symbols);
    pcode_init(instructions);
    data_items_init(data);
}

inline std::int16_t variable(const char* name) {
    std::int16_t length = 0;
    while (name[length] != '\0') ++length;
    return intern_symbol(name, length, kind_variable);
}

}  // namespace morvenix::testing
