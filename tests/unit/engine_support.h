#pragma once
// Helpers for the engine's unit tests: a clean machine and symbol table per test, symbols
// made from texts, and the number of the error an operation raises.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "console/screen.h"
#include "engine/errors.h"
#include "error_of.h"
#include "engine/instructions.h"
#include "engine/run_loop.h"
#include "platform/platform.h"

namespace morvenix::engine_testing {

class engine_test : public ::testing::Test {
protected:
    void SetUp() override {
        platform_init();
        console = console_state{};
        screen_init();
        symbol_table_init(100);
        pcode_init(50);
        engine_reset();
    }

    // A constant whose value is exactly `text`.
    static std::int16_t constant(const char* text) {
        return intern_symbol(text, static_cast<std::int16_t>(std::strlen(text)), kind_string);
    }
    static std::int16_t variable(const char* name) {
        return intern_symbol(name, static_cast<std::int16_t>(std::strlen(name)), kind_variable);
    }
    static std::int16_t variable(const char* name, const char* value) {
        const std::int16_t index = variable(name);
        set_text(index, value);
        return index;
    }
};

using test_errors::error_of;

// A built-in's call as the call opcode makes it: the symbols pushed, then the handler with
// the top entries. Returns the result's text, or "error N".
inline std::string call_builtin(builtin_handler handler, const std::vector<std::int16_t>& args,
                                std::int16_t result) {
    vm_stacks.argument_top = -1;
    for (const std::int16_t a : args)
        vm_stacks.argument_stack[static_cast<std::size_t>(++vm_stacks.argument_top)] = a;
    const auto end = static_cast<std::int16_t>(vm_stacks.argument_top + 1);
    const std::int16_t error = error_of([&] { handler(0, end, result); });
    if (error != 0) return "error " + std::to_string(error);
    return get_text(result);
}

}  // namespace morvenix::engine_testing
