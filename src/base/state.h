#pragma once
// Everything the base layer keeps between calls, in one record: the settings, the stored
// program's text, the symbol table and the built-ins' argument stack.
#include <array>
#include <cstdint>

namespace morvenix {

struct source_line;
struct symbol;

// How the process lives: a session at the console, a script run with -r, or a program
// linked into its own executable. A script and a linked program end with their run's status.
enum class run_mode : std::uint8_t { session, script, linked };

struct settings_state {
    std::int16_t data_capacity = 100;
    std::int16_t pcode_capacity = 750;
    std::int16_t symbol_capacity = 175;
    std::int16_t numbered_mode = 1;
    std::int16_t trap_debug = 0;
    run_mode mode = run_mode::session;
    // The argument vector, for argc and argv: a script's own (its file, then its arguments).
    int saved_argc = 0;
    char** saved_argv = nullptr;
};

// A singly linked list of lines with one shared cursor.
struct program_text_state {
    source_line* first = nullptr;
    source_line* cursor = nullptr;
    // 1 from the start: nothing is compiled yet, so the first run must compile (even the
    // empty program) rather than reuse code that is only the typed line's own.
    std::int16_t modified = 1;
    // Bumped whenever a line is linked or unlinked, or its text or number changes, so that a
    // walk holding a line or a pointer into its text can tell that it went stale.
    std::uint32_t revision = 0;
};

struct symbol_table_state {
    symbol* entries = nullptr;
    std::int16_t capacity = 0;  // as set by -s; at least the 15 reserved entries exist
    std::int16_t high_water = 14;
    std::int16_t temp_count = 0;
};

// The built-ins' calling convention: the call instruction fills it, every layer's built-ins
// read their arguments from it, so it lives here rather than with the virtual machine.
struct argument_stack_state {
    std::array<std::int16_t, 40> argument_stack{};
    std::int16_t argument_top = -1;
};

// The interpreter's two ways of going faster than one instruction and one text at a time,
// both on unless a test compares them with the plain way: sequences of instructions run as
// one, and the number readings a value keeps beside its text.
struct shortcuts_state {
    bool fused_steps = true;
    bool kept_readings = true;
};

struct base_state {
    settings_state settings;
    shortcuts_state shortcuts;
    program_text_state program_text;
    symbol_table_state symbol_table;
    argument_stack_state calls;
};
extern base_state base;

// No stored program and no call's arguments; the settings stay, and the symbol table is
// remade by its own init.
void base_reset();

}  // namespace morvenix
