// The lexer: a state table in data, one generic row-matching loop, the classification of
// names and literals into keywords and symbols, the case-folding compare of the keyword search
// and the quote-aware field reader.
#include "compiler/lexer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

#include "base/builtin_names.h"
#include "base/errors.h"
#include "base/symbol_table.h"
#include "base/values.h"
#include "compiler/pcode.h"

namespace morvenix {

namespace {

// How a row tests the current character against its class text.
enum match_kind : std::uint8_t {
    one_of = 1,    // any character of the text
    equals = 2,    // the first character (an empty text therefore matches the final NUL)
    in_range = 3,  // from the first to the second character, inclusive
    any = 4,
};

// What a matching row does, applied in this order.
enum action_bits : std::uint8_t {
    none = 0,
    append = 1,
    back_up = 2,
    advance = 4,
    finish = 8,
    reject = 0x10,
};

struct lexer_row {
    const char* class_text;
    std::uint8_t match;
    std::uint8_t actions;
    std::uint8_t next;  // the next row, or the token type when the row finishes
    std::uint8_t code;  // the token value when the row finishes
};

// The states in the order of their rows in lexer_table. A state's rows end with its first
// "any" row, so state n starts after the n-th of them.
enum lexer_state : std::uint8_t {
    start,
    after_zero,
    hex_digits,
    octal_digits,
    decimal_digits,
    fraction_digits,
    exponent_sign,
    exponent_digits,
    name_rest,
    after_less,
    after_greater,
    in_string,
    in_comment,
    state_count,
};

// The rows are written with the state a row goes on to; this turns each into the state's
// first row, so a row added to one state moves the others' targets with it.
template <std::size_t size>
constexpr std::array<lexer_row, size> resolve_states(std::array<lexer_row, size> rows) {
    std::array<std::uint8_t, state_count> first_row{};
    std::size_t state = 0;
    for (std::size_t r = 0; r + 1 < size && state + 1 < state_count; ++r)
        if (rows[r].match == any) first_row[++state] = static_cast<std::uint8_t>(r + 1);
    // A target that names no state is left past the end, where the checks below refuse it.
    for (lexer_row& row : rows)
        if ((row.actions & finish) == 0)
            row.next = row.next < state_count ? first_row[row.next] : std::uint8_t{0xff};
    return rows;
}

constexpr std::uint8_t operator|(action_bits x, action_bits y) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(x) | static_cast<std::uint8_t>(y));
}
constexpr std::uint8_t operator|(std::uint8_t x, action_bits y) {
    return static_cast<std::uint8_t>(x | static_cast<std::uint8_t>(y));
}

// The opcodes each operator type may carry: the expression levels choose by type alone.
constexpr bool opcode_of_type(std::uint8_t type, std::uint8_t code) {
    const auto within = [code](opcode low, opcode high) {
        return code >= operator_value(low) && code <= operator_value(high);
    };
    switch (type) {
        case power_operator:
            return within(opcode::pow, opcode::pow);
        case bitwise_operator:
            return within(opcode::and_b, opcode::not_b);
        case multiplicative_operator:
            return within(opcode::mul, opcode::mod);
        case additive_operator:
            return within(opcode::add, opcode::sub);
        case relational_operator:
            return within(opcode::eq, opcode::ne);
        case logical_operator:
            return within(opcode::and_l, opcode::not_l);
        default:
            return false;
    }
}
constexpr bool is_operator_type(std::uint8_t type) {
    return type >= additive_operator && type <= logical_operator;
}

// Bits of a finished row's token type that say what is still to be done with its text.
constexpr std::uint8_t literal_bit = 0x40;  // interned as a constant
constexpr std::uint8_t name_bit = 0x20;     // looked up as a keyword or a variable
static_assert((number_literal & literal_bit) != 0 && (string_literal & literal_bit) != 0 &&
              (word & name_bit) != 0 && (word & literal_bit) == 0);

// Number codes carried by number_literal rows; hexadecimal and octal texts are rewritten in
// decimal before they become constants.
constexpr std::uint8_t hexadecimal_number = 5;
constexpr std::uint8_t octal_number = 6;
constexpr std::uint8_t integer_number = 7;
constexpr std::uint8_t real_number = 8;

// The rows of one state are consecutive; the last row of every state matches anything, so
// matching never runs into the next state. A rejecting row goes nowhere: its next is 0.
constexpr auto lexer_table = resolve_states(std::to_array<lexer_row>({
    // start: before a token
    {" \t", one_of, advance, start, 0},
    {"\n", equals, back_up | finish, end_of_statement, line_end},
    {"az", in_range, append | advance, name_rest, 0},
    {"AZ", in_range, append | advance, name_rest, 0},
    {"0", equals, append | advance, after_zero, 0},
    {"19", in_range, append | advance, decimal_digits, 0},
    {"+", equals, append | finish, additive_operator, operator_value(opcode::add)},
    {"-", equals, append | finish, additive_operator, operator_value(opcode::sub)},
    {"*", equals, append | finish, multiplicative_operator, operator_value(opcode::mul)},
    {"/", equals, append | finish, multiplicative_operator, operator_value(opcode::div)},
    {"\\", equals, append | finish, multiplicative_operator, operator_value(opcode::idiv)},
    {"<", equals, append | advance, after_less, 0},
    {">", equals, append | advance, after_greater, 0},
    {"=", equals, append | finish, relational_operator, operator_value(opcode::eq)},
    {",", equals, append | finish, separator, comma_separator},
    {"(", equals, append | finish, left_paren, 0},
    {")", equals, append | finish, right_paren, 0},
    {"^", equals, append | finish, power_operator, operator_value(opcode::pow)},
    // ":" and the line ends back up: the token stays until next_statement steps over it.
    {":", equals, append | back_up | finish, end_of_statement, statement_colon},
    {"&", equals, append | finish, bitwise_operator, operator_value(opcode::and_b)},
    {"|", equals, append | finish, bitwise_operator, operator_value(opcode::or_b)},
    {"`", equals, append | finish, bitwise_operator, operator_value(opcode::xor_b)},
    {"~", equals, append | finish, bitwise_operator, operator_value(opcode::not_b)},
    {"'", equals, advance, in_comment, 0},
    {"\"", equals, advance, in_string, 0},
    {";", equals, append | finish, separator, semicolon_separator},
    {"#", equals, append | finish, hash_sign, 0},
    {".", equals, append | advance, fraction_digits, 0},
    {"", equals, back_up | finish, end_of_statement, line_end},
    {"", any, reject, 0, 0},
    // after_zero: after a leading "0"
    {"x", equals, append | advance, hex_digits, 0},
    {"07", in_range, append | advance, octal_digits, 0},
    {".", equals, append | advance, fraction_digits, 0},
    {"", any, back_up | finish, number_literal, integer_number},
    // hex_digits
    {"09", in_range, append | advance, hex_digits, 0},
    {"af", in_range, append | advance, hex_digits, 0},
    {"", any, back_up | finish, number_literal, hexadecimal_number},
    // octal_digits
    {"07", in_range, append | advance, octal_digits, 0},
    {"", any, back_up | finish, number_literal, octal_number},
    // decimal_digits
    {"09", in_range, append | advance, decimal_digits, 0},
    {".", equals, append | advance, fraction_digits, 0},
    {"eE", one_of, append | advance, exponent_sign, 0},
    {"", any, back_up | finish, number_literal, integer_number},
    // fraction_digits: after the decimal point
    {"09", in_range, append | advance, fraction_digits, 0},
    {"eE", one_of, append | advance, exponent_sign, 0},
    {"", any, back_up | finish, number_literal, real_number},
    // exponent_sign: after "e" or "E"; a digit without a sign is taken by exponent_digits
    {"+-", one_of, append | advance, exponent_digits, 0},
    {"09", in_range, none, exponent_digits, 0},
    {"", any, reject, 0, 0},
    // exponent_digits
    {"09", in_range, append | advance, exponent_digits, 0},
    {"", any, back_up | finish, number_literal, real_number},
    // name_rest: rest of a name
    {"az", in_range, append | advance, name_rest, 0},
    {"AZ", in_range, append | advance, name_rest, 0},
    {"09", in_range, append | advance, name_rest, 0},
    {"_.$#%!", one_of, append | advance, name_rest, 0},
    {"", any, back_up | finish, word, 0},
    // after_less: after "<"
    {"=", equals, append | finish, relational_operator, operator_value(opcode::le)},
    {">", equals, append | finish, relational_operator, operator_value(opcode::ne)},
    {"", any, back_up | finish, relational_operator, operator_value(opcode::lt)},
    // after_greater: after ">"
    {"=", equals, append | finish, relational_operator, operator_value(opcode::ge)},
    {"", any, back_up | finish, relational_operator, operator_value(opcode::gt)},
    // in_string: inside a string; a newline is an ordinary character
    {"\"", equals, finish, string_literal, 0},
    {"", equals, reject, 0, 0},
    {"", any, append | advance, in_string, 0},
    // in_comment: inside a comment, which ends the statement at the end of its line
    {"\n", equals, back_up | finish, end_of_statement, line_end},
    {"", equals, back_up | finish, end_of_statement, line_end},
    {"", any, advance, in_comment, 0},
}));
static_assert(lexer_table.size() == 67);
// One "any" row ends each named state: a state added to the table needs its name in
// lexer_state, in the same place.
static_assert(std::count_if(lexer_table.begin(), lexer_table.end(),
                            [](const lexer_row& row) { return row.match == any; }) == state_count &&
                  lexer_table.back().match == any,
              "every state must end with a row for any character");
// A row that goes on must land on a state's first row: row 0 or the row after an "any" row.
static_assert(std::all_of(lexer_table.begin(), lexer_table.end(),
                          [](const lexer_row& row) {
                              return (row.actions & finish) != 0 || row.next == 0 ||
                                     (row.next < lexer_table.size() &&
                                      lexer_table[row.next - 1u].match == any);
                          }),
              "a row goes on to a row that starts no state");
static_assert(
    [] {
        for (const lexer_row& row : lexer_table) {
            if (row.match < one_of || row.match > any) return false;
            // A range needs both ends; an equals row needs its text (possibly empty).
            if (row.match == in_range && std::string_view(row.class_text).size() != 2) return false;
            // Only a finishing row may back up: otherwise the loop would read c again
            // from the wrong position.
            if ((row.actions & back_up) != 0 && (row.actions & finish) == 0) return false;
            if ((row.actions & finish) != 0 && is_operator_type(row.next) &&
                !opcode_of_type(row.next, row.code))
                return false;
        }
        return true;
    }(),
    "lexer_table rows are malformed");

struct operator_word_row {
    const char* name;
    std::uint8_t type;
    opcode op;
};
constexpr auto operator_word_table = std::to_array<operator_word_row>({
    {"and", logical_operator, opcode::and_l},
    {"mod", multiplicative_operator, opcode::mod},
    {"not", logical_operator, opcode::not_l},
    {"or", logical_operator, opcode::or_l},
});
static_assert(std::is_sorted(operator_word_table.begin(), operator_word_table.end(),
                             [](const operator_word_row& a, const operator_word_row& b) {
                                 return std::string_view(a.name) < std::string_view(b.name);
                             }));
static_assert(std::all_of(operator_word_table.begin(), operator_word_table.end(),
                          [](const operator_word_row& r) {
                              return opcode_of_type(r.type, operator_value(r.op));
                          }),
              "an operator word carries an opcode of another type");

// Characters are signed bytes here, so bytes from 0x80 up fall below every range.
bool row_matches(const lexer_row& row, char c) {
    const auto s = static_cast<signed char>(c);
    switch (row.match) {
        case one_of:
            for (const char* p = row.class_text; *p != '\0'; ++p)
                if (*p == c) return true;
            return false;
        case equals:
            return row.class_text[0] == c;
        case in_range:
            return s >= static_cast<signed char>(row.class_text[0]) &&
                   s <= static_cast<signed char>(row.class_text[1]);
        case any:
            return true;
        default:
            return false;
    }
}

// Hexadecimal ("0x" and lower-case digits) and octal (a leading "0") texts as decimal,
// clamped to the largest 32-bit value.
int rewrite_based(const char* text, std::ptrdiff_t length, std::uint8_t code, char* out) {
    const int base = code == hexadecimal_number ? 16 : 8;
    const std::ptrdiff_t skip = code == hexadecimal_number ? 2 : 1;
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (std::ptrdiff_t i = skip; i < length; ++i) {
        const char c = text[i];
        const int digit = c >= 'a' ? c - 'a' + 10 : c - '0';
        value = std::min(value * base + digit, largest + 1);
    }
    return format_long(out, static_cast<std::int32_t>(std::min(value, largest)));
}

std::int16_t checked_length(std::ptrdiff_t length) {
    // A literal this long can only come from a built text; it cannot be a symbol name.
    if (length > std::numeric_limits<std::int16_t>::max()) report_error(error_syntax);
    return static_cast<std::int16_t>(length);
}

void finish_literal(token& t, const char* text, std::ptrdiff_t length) {
    if (t.type == number_literal && (t.value == hexadecimal_number || t.value == octal_number)) {
        char decimal[number_text_size];
        const int digits = rewrite_based(text, length, static_cast<std::uint8_t>(t.value), decimal);
        t.value = intern_symbol(decimal, static_cast<std::int16_t>(digits), t.type);
        return;
    }
    t.value = intern_symbol(text, checked_length(length), t.type);
}

// The first table that knows a name decides what it is.
void classify_name(token& t, const char* text, std::ptrdiff_t full_length) {
    const std::int16_t length = checked_length(full_length);
    std::int16_t row = keyword_search<statement_row>(text, length, statement_table);
    if (row >= 0) {
        t.type = statement_keyword;
    } else if ((row = keyword_search<command_name>(text, length, command_names)) >= 0) {
        t.type = command_word;
    } else if ((row = keyword_search<statement_builtin_row>(text, length,
                                                            statement_builtin_table)) >= 0) {
        t.type = statement_builtin;
    } else if ((row = keyword_search<builtin_word>(text, length, builtin_names)) >= 0) {
        t.type = builtin_name;
    } else if ((row = keyword_search<operator_word_row>(text, length, operator_word_table)) >= 0) {
        const operator_word_row& word = operator_word_table[static_cast<std::size_t>(row)];
        t.type = word.type;
        t.value = operator_value(word.op);
        return;
    } else {
        t.type = identifier;
        row = intern_symbol(text, length, kind_variable);
    }
    t.value = row;
}

bool in_set(const char* set, char c) {
    for (; *set != '\0'; ++set)
        if (*set == c) return true;
    return false;
}

}  // namespace

void start_token(token& t, const char* text) {
    t.next_char = text;
    t.pushed_back = 0;
}

std::uint8_t next_token(token& t) {
    if (t.pushed_back == 1) {
        t.pushed_back = 0;
        return t.type;
    }
    const char* p = t.next_char;
    char c = *p++;
    const char* text = nullptr;
    std::ptrdiff_t length = 0;
    std::size_t r = 0;
    for (;;) {
        const lexer_row& row = lexer_table[r];
        if (!row_matches(row, c)) {
            ++r;
            continue;
        }
        if ((row.actions & append) != 0) {
            if (text == nullptr) text = p - 1;
            ++length;
        }
        if ((row.actions & back_up) != 0) --p;
        if ((row.actions & advance) != 0) c = *p++;
        if ((row.actions & reject) != 0) {
            t.next_char = p;
            report_error(error_syntax);
        }
        if ((row.actions & finish) != 0) {
            t.next_char = p;
            t.type = row.next;
            t.value = row.code;
            break;
        }
        r = row.next;
    }
    if ((t.type & literal_bit) != 0)
        finish_literal(t, text != nullptr ? text : p, length);
    else if ((t.type & name_bit) != 0)
        classify_name(t, text, length);
    return t.type;
}

void push_back_token(token& t) {
    t.pushed_back = 1;
}

std::int16_t expect_variable(token& t) {
    const std::uint8_t type = next_token(t);
    if (type == statement_keyword || type == statement_builtin || type == builtin_name)
        report_error(error_keyword_as_variable);
    if (type != identifier) report_error(error_syntax);
    return t.value;
}

std::int16_t next_statement(token& t) {
    next_token(t);
    if (t.type == end_of_statement && t.value == statement_colon) {
        ++t.next_char;  // the ":" token stays put until it is stepped over here
        return 1;
    }
    push_back_token(t);
    return 0;
}

std::int32_t field_scanner(token& t, char* out, std::int32_t out_size, const char* quote_set,
                           const char* kept_quote_set, const char* leading_set,
                           const char* terminator_set, const char* single_set) {
    // Characters past the room in out are read and dropped, so the reading position still
    // ends after the whole field.
    const std::int32_t room = out_size > 0 ? out_size - 1 : 0;
    std::int32_t kept = 0;
    bool field_started = false;  // the output is not empty, counting dropped characters
    const auto copy = [&](char c) {
        field_started = true;
        if (kept < room) out[kept++] = c;
    };
    char quote = '\0';
    const char* p = t.next_char;
    for (char c = *p; c != '\0' && c != '\n'; c = *p) {
        if (quote != '\0') {
            if (c == quote) {
                if (in_set(kept_quote_set, c)) copy(c);
                quote = '\0';
                ++p;
                continue;
            }
        } else if (in_set(quote_set, c)) {
            quote = c;
            ++p;
            continue;
        } else if (in_set(kept_quote_set, c)) {
            quote = c;
            copy(c);
            ++p;
            continue;
        } else if (!field_started && in_set(leading_set, c)) {
            ++p;
            continue;
        } else if (in_set(terminator_set, c)) {
            ++p;
            break;
        } else if (in_set(single_set, c)) {
            if (!field_started) {
                copy(c);
                ++p;
            }
            break;
        }
        copy(c);
        ++p;
    }
    t.next_char = p;
    if (out_size > 0) out[kept] = '\0';
    return kept;
}

int compare_folded(const char* text, std::int16_t length, const char* name) {
    for (std::int16_t i = 0; i < length; ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        // The text is longer than the name: never read past the name's end.
        if (name[i] == '\0') return 1;
        if (c != name[i]) return static_cast<signed char>(c) - static_cast<signed char>(name[i]);
    }
    return -static_cast<signed char>(name[length]);
}

}  // namespace morvenix
