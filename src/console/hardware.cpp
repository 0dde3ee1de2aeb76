// Named constants and the built-ins that touch the machine: speaker, ports, memory, the
// keyboard poll, and the cursor and clearing of the text area.
#include <array>
#include <string_view>

#include "base/calls.h"
#include "base/errors.h"
#include "base/symbol_table.h"
#include "base/values.h"
#include "console/builtins.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/platform.h"

namespace morvenix {

namespace {

struct constant_row {
    std::string_view name;
    std::int16_t value;
};

// Searched in this order, so the first of two equal names would win; the groups are the
// colours, the intensities, "default", the video modes, the output modes, the drawing
// styles, the pixel operations and the display adapters.
constexpr auto constant_table = std::to_array<constant_row>({
    {"black", 0},    {"blue", 1},     {"green", 2},  {"cyan", 3},    {"red", 4},
    {"magenta", 5},  {"yellow", 6},   {"white", 7},  {"low", 0},     {"high", 8},
    {"default", -1}, {"bw40", 0},     {"co40", 1},   {"bw80", 2},    {"co80", 3},
    {"mres4", 4},    {"mres0", 5},    {"hres2", 6},  {"text", 7},    {"herc", 8},
    {"mres16", 13},  {"hres16", 14},  {"eres2", 15}, {"eres16", 16}, {"vres2", 17},
    {"vres16", 18},  {"mres256", 19}, {"direct", 0}, {"bios", 1},    {"dos", 2},
    {"graphics", 3}, {"outline", 2},  {"fill", 3},   {"or", 0},      {"and", 1},
    {"reset", 2},    {"set", 3},      {"xor", 4},    {"mda", 1},     {"cga", 2},
    {"ega", 4},      {"vga", 8},      {"mga", 16},   {"hgc", 32},
});
static_assert(constant_table.size() == 44);
// The output-mode names must give the values the screen layer tests for.
static_assert(constant_table[27].value == mode_direct && constant_table[30].value == mode_graphics);

constexpr char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Table names are lower case, so folding the program's text alone is enough.
bool equal_ignoring_case(std::string_view table_name, const char* text) {
    std::size_t i = 0;
    for (; i < table_name.size(); ++i) {
        if (text[i] == '\0' || fold(text[i]) != table_name[i]) return false;
    }
    return text[i] == '\0';
}

std::int16_t argument_int(std::int16_t first, int offset) {
    return get_int(argument_symbol(static_cast<std::int16_t>(first + offset)));
}

struct far_address {
    std::uint16_t segment, offset;
};

// Both words are read as 32-bit numbers, so a program may pass segment and offset apart
// or 0 and segment x 65536 + offset in one.
far_address memory_address(std::int16_t first) {
    const auto high = static_cast<std::uint32_t>(atol_rule(get_text(argument_symbol(first))));
    const auto low = static_cast<std::uint32_t>(
        atol_rule(get_text(argument_symbol(static_cast<std::int16_t>(first + 1)))));
    return {static_cast<std::uint16_t>((high & 0xFFFF) | (low >> 16)),
            static_cast<std::uint16_t>(low & 0xFFFF)};
}

}  // namespace

void builtin_lookup(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    const char* name = get_text(argument_symbol(first));
    for (const constant_row& row : constant_table) {
        if (equal_ignoring_case(row.name, name)) {
            set_int(result, row.value);
            return;
        }
    }
    report_error(error_invalid_lookup);
}

void builtin_beep(std::int16_t, std::int16_t, std::int16_t) {
    program_beep();
}

void builtin_sound(std::int16_t first, std::int16_t end, std::int16_t) {
    // A missing frequency or duration counts as 0: silence, or no time.
    const std::int16_t frequency = end - first >= 1 ? argument_int(first, 0) : 0;
    const std::int16_t duration = end - first >= 2 ? argument_int(first, 1) : 0;
    tone(frequency, duration);
}

void builtin_cls(std::int16_t, std::int16_t, std::int16_t) {
    clear_text();
}

void builtin_locate(std::int16_t first, std::int16_t end, std::int16_t) {
    // A missing coordinate keeps the cursor's own, relative to the text area.
    const rect& t = console.screen.text_rect;
    const int row = end - first >= 1 ? argument_int(first, 0) : console.screen.cursor_row - t.top;
    const int column =
        end - first >= 2 ? argument_int(first, 1) : console.screen.cursor_column - t.left;
    set_cursor(static_cast<std::int16_t>(t.top + row), static_cast<std::int16_t>(t.left + column));
}

void builtin_inkey(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    set_int(result, key_waiting() ? static_cast<std::int16_t>(read_key()) : std::int16_t{0});
}

void builtin_inp(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    const auto port = static_cast<std::uint16_t>(argument_int(first, 0));
    set_int(result, port_in(port));
}

void builtin_out(std::int16_t first, std::int16_t end, std::int16_t) {
    if (end - first < 2) return;  // no value to write
    const auto port = static_cast<std::uint16_t>(argument_int(first, 0));
    port_out(port, static_cast<std::uint8_t>(argument_int(first, 1) & 0xFF));
}

void builtin_peek(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 2);
    const far_address address = memory_address(first);
    set_int(result, static_cast<std::int8_t>(peek_byte(address.segment, address.offset)));
}

void builtin_poke(std::int16_t first, std::int16_t end, std::int16_t) {
    require_arguments(first, end, 3);
    const far_address address = memory_address(first);
    const std::int16_t value = argument_int(first, 2);
    poke_byte(address.segment, address.offset, static_cast<std::uint8_t>(value & 0xFF));
}

// Accepted so that programs written for richer dialects run; the arguments were already
// evaluated by the caller.
void builtin_draw(std::int16_t, std::int16_t, std::int16_t) {}
void builtin_play(std::int16_t, std::int16_t, std::int16_t) {}
void builtin_screen(std::int16_t, std::int16_t, std::int16_t) {}

}  // namespace morvenix
