#pragma once
// What the micro-benchmarks share: the interpreter's tables set up as start-up sets them, and
// symbols made from texts.
#include <cstdint>
#include <cstring>

#include "base/symbol_table.h"
#include "compiler/pcode.h"
#include "console/screen.h"
#include "engine/run_loop.h"
#include "platform/platform.h"
#include "shell/startup.h"

namespace morvenix::bench {

// A fresh machine, screen, symbol table and run state, once per benchmark (not timed).
inline void fresh_engine() {
    connect_layers();
    platform_init();
    console.screen = screen_state{};
    screen_init();
    symbol_table_init(100);
    pcode_init(50);
    engine_reset();
}

// A constant whose value is exactly `text`.
inline std::int16_t constant(const char* text) {
    return intern_symbol(text, static_cast<std::int16_t>(std::strlen(text)), kind_string);
}

inline std::int16_t variable(const char* name, const char* value) {
    const std::int16_t index =
        intern_symbol(name, static_cast<std::int16_t>(std::strlen(name)), kind_variable);
    set_text(index, value);
    return index;
}

}  // namespace morvenix::bench
