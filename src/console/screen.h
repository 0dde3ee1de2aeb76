#pragma once
// The console: one screen model (output mode, attribute, window, text area, tracked
// cursor) through which every text for the user is written.
#include <cstdint>
#include <cstdio>

#include "console/state.h"

namespace morvenix {

enum output_modes : std::uint8_t {
    mode_direct = 0,
    mode_bios = 1,
    mode_dos = 2,
    mode_graphics = 3
};

struct cursor_shape_value {
    std::int16_t start, end;
};

void screen_init();
void set_cursor(std::int16_t row, std::int16_t column);
// Offset in the text memory segment of a cell in direct mode (wraps within the segment).
std::uint16_t direct_cell_offset(std::int16_t row, std::int16_t column);
void put_cell(std::int16_t row, std::int16_t column, std::int16_t character,
              std::int16_t attribute);
std::uint16_t read_cell();
void advance_cursor();
void new_line();
void tab_to(std::int16_t column);
void write_text(const char* text);
void console_write(const char* text);
void console_putc(char ch);
// Formats like printf into a 128-byte buffer; longer output is formatted whole in a larger
// one, so it is neither cut nor written past the buffer.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void stream_printf(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void scroll_text(std::int16_t count);
void clear_text();
void clear_screen();
cursor_shape_value get_cursor_shape();
void set_cursor_shape(std::int16_t start, std::int16_t end);
void hide_cursor();
void default_cursor_shape();
void hardware_cursor(std::int16_t& row, std::int16_t& column);
void select_page(std::int16_t page);
std::int16_t active_page();
enum class window_edge : std::uint8_t { top, left, bottom, right };
void set_window_edge(window_edge edge, std::int16_t value);
std::int16_t get_window_edge(window_edge edge);
void clamp_cursor();
void draw_border();

}  // namespace morvenix
