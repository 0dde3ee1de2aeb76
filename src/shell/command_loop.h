#pragma once
// The one loop through which every line enters: classify, store or run, recover from errors.
#include <cstdint>
#include <cstdio>

#include "shell/state.h"

namespace morvenix {

enum line_code : std::int16_t {
    LINE_EOF = 0,
    LINE_APPEND = 1,
    LINE_STORE = 2,
    LINE_DELETE = 3,
    LINE_IMMEDIATE = 4,
    LINE_EMPTY = 5,
};

constexpr std::int16_t line_buffer_size = 258;

// A file that loads itself would nest without end; like the few file handles DOS gives a
// program, this bounds how deep files may be read inside files.
constexpr std::int16_t max_file_depth = 16;

void process_file(const char* name, std::FILE* stream);
std::int16_t classify_line(std::FILE* stream, char* buffer, std::int16_t& number, char*& rest);
void run_immediate(const char* line);

}  // namespace morvenix
