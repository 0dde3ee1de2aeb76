#pragma once
// Reading and writing doubles as std::from_chars and std::to_chars do in the general
// format. A standard library without their floating-point forms (the web build's) gets the
// same bytes from the C library's strtod and snprintf, which both round correctly.
#include <charconv>
#include <cstddef>

namespace morvenix {

// std::from_chars(first, last, value, std::chars_format::general).
std::from_chars_result read_general(const char* first, const char* last, double& value);
// std::to_chars(first, last, value, std::chars_format::general, precision); precision is at
// most max_general_precision.
std::to_chars_result write_general(char* first, char* last, double value, int precision);

constexpr int max_general_precision = 40;

// The C library's forms, used where the standard library lacks the others; the unit tests
// compare them with std::from_chars and std::to_chars.
std::from_chars_result read_general_c(const char* first, const char* last, double& value);
std::to_chars_result write_general_c(char* first, char* last, double value, int precision);

}  // namespace morvenix
