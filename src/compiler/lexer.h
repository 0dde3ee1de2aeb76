#pragma once
// The table-driven lexer's tokens and the calls that read them, the case-folding keyword
// search with the command words it knows, and the quote-aware field reader PARSE is built on.
#include <array>
#include <cstdint>
#include <span>

#include "engine/program_code.h"

namespace morvenix {

enum token_type : std::uint8_t {
    additive_operator = 0x11,
    multiplicative_operator = 0x12,
    relational_operator = 0x13,
    bitwise_operator = 0x14,
    power_operator = 0x15,
    logical_operator = 0x16,
    word = 0x20,
    statement_keyword = 0x21,
    statement_builtin = 0x22,
    builtin_name = 0x23,
    identifier = 0x24,
    command_word = 0x26,
    number_literal = 0x41,
    string_literal = 0x42,
    left_paren = 0x81,
    right_paren = 0x82,
    separator = 0x83,
    end_of_statement = 0x84,
    hash_sign = 0x85,
};

// The values of the punctuation tokens: which end of a statement, which separator.
enum punctuation_value : std::uint8_t {
    statement_colon = 1,  // end_of_statement
    line_end = 2,         // end_of_statement
    comma_separator = 3,  // separator
    semicolon_separator = 4,
};

// An operator token's value is the opcode it compiles to.
constexpr std::uint8_t operator_value(opcode op) {
    return static_cast<std::uint8_t>(op);
}

// A saved copy restores the exact reading position, pushed_back included.
struct token {
    const char* next_char = nullptr;
    std::int16_t pushed_back = 0;
    std::uint8_t type = 0;
    std::int16_t value = 0;
};

inline opcode operator_opcode(const token& t) {
    return static_cast<opcode>(static_cast<std::uint8_t>(t.value));
}
inline bool is_operator(const token& t, std::uint8_t type, opcode op) {
    return t.type == type && operator_opcode(t) == op;
}
inline bool is_keyword(const token& t, std::int16_t statement_row) {
    return t.type == statement_keyword && t.value == statement_row;
}
inline bool is_equals(const token& t) {
    return is_operator(t, relational_operator, opcode::eq);
}

void start_token(token& t, const char* text);
std::uint8_t next_token(token& t);
void push_back_token(token& t);
std::int16_t expect_variable(token& t);
std::int16_t next_statement(token& t);

// Reads one field at t.next_char into out (NUL-terminated, at most out_size - 1 bytes kept;
// the rest of an over-long field is consumed and dropped) and returns its length.
std::int32_t field_scanner(token& t, char* out, std::int32_t out_size, const char* quote_set,
                           const char* kept_quote_set, const char* leading_set,
                           const char* terminator_set, const char* single_set);

// Compares length characters of text, folded to lower case, with a lower-case name.
int compare_folded(const char* text, std::int16_t length, const char* name);
// The immediate commands' words, sorted, which the lexer knows; a command token's value is
// its row. The shell's command_table holds their handlers in the same rows.
struct command_name {
    const char* name;
};
inline constexpr std::array<command_name, 18> command_names = {{
    {"chdir"},
    {"delete"},
    {"dis"},
    {"edit"},
    {"files"},
    {"kill"},
    {"link"},
    {"list"},
    {"load"},
    {"merge"},
    {"mkdir"},
    {"new"},
    {"quit"},
    {"rem"},
    {"renum"},
    {"rmdir"},
    {"run"},
    {"save"},
}};

// Bisection over any table sorted by its lower-case `name` field; the row or -1.
template <class Row>
std::int16_t keyword_search(const char* text, std::int16_t length, std::span<const Row> rows) {
    std::int16_t low = 0, high = static_cast<std::int16_t>(rows.size());
    while (low < high) {
        const auto mid = static_cast<std::int16_t>(low + (high - low) / 2);
        const int r = compare_folded(text, length, rows[static_cast<std::size_t>(mid)].name);
        if (r < 0)
            high = mid;
        else if (r > 0)
            low = static_cast<std::int16_t>(mid + 1);
        else
            return mid;
    }
    return -1;
}

// PARSE: the next field of a variable's text, read by field_scanner.
void builtin_parse(std::int16_t first, std::int16_t end, std::int16_t result);

}  // namespace morvenix
