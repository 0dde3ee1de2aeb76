#pragma once
// Recursive-descent expression compiler; returns the symbol that holds the result.
#include <cstdint>

namespace morvenix {

struct token;

std::int16_t compile_expression(token& t);
std::int16_t optional_expression(token& t);  // -1 at the end of the statement or a keyword
std::int16_t compile_call(token& t, std::int16_t builtin_row);
// The parenthesised list after "(" has been read, with `count` arguments already pushed.
std::int16_t compile_argument_list(token& t, std::int16_t builtin_row, std::int16_t count);

}  // namespace morvenix
