#pragma once
// The stored program as source: a singly linked list of lines with one shared cursor.
#include <cstdint>

#include "base/state.h"

namespace morvenix {

// Line numbers are signed 16-bit; larger ones are refused rather than wrapped.
constexpr std::int32_t max_line_number = 32767;

struct source_line {
    source_line* next = nullptr;
    char* text = nullptr;
    std::int16_t capacity = 0;
    std::int16_t number = 0;
    std::int16_t tag = 0;
};

void store_append(const char* text, std::int16_t number);
void store_line(const char* text, std::int16_t number);
void delete_line(std::int16_t number);
source_line* find_line(std::int16_t number);
// Unlinks the cursor line; the cursor moves on to its successor. 1 if it stands on a line.
std::int16_t delete_cursor_line();
void clear_program();
std::int16_t rewind_program();  // "rewind": cursor = first line
std::int16_t advance();
std::int16_t seek_line(std::int16_t number);
void forget_cursor();
std::int16_t display_number();
std::int16_t line_number();
std::int16_t set_line_number(std::int16_t number);
const char* line_text();
std::int16_t set_line_text(const char* text);
std::int16_t line_tag();
void set_line_tag(std::int16_t value);
std::int16_t tag_of_line(std::int16_t number);
std::int16_t mark_target(std::int16_t number);
inline std::int16_t is_modified() {
    return base.program_text.modified;
}
inline void set_modified(std::int16_t value) {
    base.program_text.modified = value;
}

}  // namespace morvenix
