#pragma once
// What the unit tests share: a fresh machine, screen and tables per test with the layers
// connected as start-up connects them, symbols made from texts, a built-in called as the
// call instruction calls it, screen cells read from text memory, keys typed into the BIOS
// type-ahead ring, and the number of the error an operation raises.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/builtin_names.h"
#include "base/calls.h"
#include "base/errors.h"
#include "base/symbol_table.h"
#include "compiler/pcode.h"
#include "console/screen.h"
#include "engine/arrays.h"
#include "engine/instructions.h"
#include "engine/run_loop.h"
#include "engine/value_rules.h"
#include "error_of.h"
#include "platform/platform.h"
#include "shell/builtin_table.h"
#include "shell/startup.h"

namespace morvenix::testing {

using test_errors::error_of;

// Error messages are printed through the screen layer, which needs a machine.
inline void fresh_console() {
    connect_layers();
    platform_init();
    console.screen = screen_state{};
    screen_init();
}

inline void fresh_tables(std::int16_t symbols = 175, std::int16_t instructions = 750,
                         std::int16_t data = 100) {
    fresh_console();
    symbol_table_init(symbols);
    pcode_init(instructions);
    data_items_init(data);
}

inline std::int16_t variable(const char* name) {
    return intern_symbol(name, static_cast<std::int16_t>(std::strlen(name)), kind_variable);
}

class engine_test : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_console();
        symbol_table_init(100);
        pcode_init(50);
        engine_reset();
    }

    // A constant whose value is exactly `text`.
    static std::int16_t constant(const char* text) {
        return intern_symbol(text, static_cast<std::int16_t>(std::strlen(text)), kind_string);
    }
    static std::int16_t variable(const char* name) { return testing::variable(name); }
    static std::int16_t variable(const char* name, const char* value) {
        const std::int16_t index = variable(name);
        set_text(index, value);
        return index;
    }
};

// A built-in's call as the call opcode makes it: the symbols pushed, then the handler with
// the top entries. Returns the result's text, or "error N".
inline std::string call_builtin(builtin_handler handler, const std::vector<std::int16_t>& args,
                                std::int16_t result) {
    base.calls.argument_top = -1;
    for (const std::int16_t a : args)
        base.calls.argument_stack[static_cast<std::size_t>(++base.calls.argument_top)] = a;
    const auto end = static_cast<std::int16_t>(base.calls.argument_top + 1);
    const std::int16_t error = error_of([&] { handler(0, end, result); });
    if (error != 0) return "error " + std::to_string(error);
    return get_text(result);
}

// Attribute x 256 + character of a cell, read from memory whatever the output mode.
inline std::uint16_t cell(std::int16_t row, std::int16_t column) {
    const std::uint16_t offset = direct_cell_offset(row, column);
    const std::uint16_t segment = console.screen.text_memory_segment;
    const unsigned character = peek_byte(segment, offset);
    const unsigned attribute = peek_byte(segment, static_cast<std::uint16_t>(offset + 1));
    return static_cast<std::uint16_t>(attribute << 8 | character);
}

inline char character_at(std::int16_t row, std::int16_t column) {
    return static_cast<char>(cell(row, column) & 0xFF);
}

inline std::uint8_t attribute_at(std::int16_t row, std::int16_t column) {
    return static_cast<std::uint8_t>(cell(row, column) >> 8);
}

inline std::string row_text(std::int16_t row, std::int16_t from, std::int16_t count) {
    std::string text;
    for (std::int16_t c = from; c < from + count; ++c) {
        text += character_at(row, c);
    }
    return text;
}

inline void type_key(std::uint16_t code) {
    const std::uint16_t tail = peek_word(bios_data_segment, bda::key_tail);
    poke_word(bios_data_segment, tail, code);
    auto next = static_cast<std::uint16_t>(tail + 2);
    if (next >= bda::key_ring_end) next = bda::key_ring;
    poke_word(bios_data_segment, bda::key_tail, next);
}

inline void type_keys(const std::string& characters) {
    for (const char c : characters) type_key(static_cast<std::uint8_t>(c));
}

inline bool ring_empty() {
    return peek_word(bios_data_segment, bda::key_head) ==
           peek_word(bios_data_segment, bda::key_tail);
}

}  // namespace morvenix::testing
