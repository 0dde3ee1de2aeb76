#pragma once
// Helpers for the console's unit tests: a fresh machine and screen per test, cells read
// straight from text memory, keys typed into the BIOS type-ahead ring.
#include <cstdint>
#include <string>

#include "console/screen.h"
#include "engine/errors.h"
#include "error_of.h"
#include "platform/platform.h"

namespace morvenix::console_testing {

inline void fresh_console() {
    platform_init();
    console = console_state{};
    screen_init();
}

// Attribute x 256 + character of a cell, read from memory whatever the output mode.
inline std::uint16_t cell(std::int16_t row, std::int16_t column) {
    const std::uint16_t offset = direct_cell_offset(row, column);
    const std::uint16_t segment = console.text_memory_segment;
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

using test_errors::error_of;

}  // namespace morvenix::console_testing
