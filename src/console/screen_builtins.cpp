// Screen and window built-ins. None of them enforces an argument count: a missing
// argument means no change, extra ones are ignored.
#include <cstring>

#include "base/calls.h"
#include "base/errors.h"
#include "base/symbol_table.h"
#include "console/builtins.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/snapshot.h"

namespace morvenix {

namespace {

constexpr std::size_t reserved_header_byte = 13;
// Window, text area, cursor and cursor shape, each stored plus one.
constexpr std::size_t coordinate_header_bytes = 12;

// Query-and-set: the result is the value before the change; with an argument, the setter
// applies it. The argument is read before anything is stored, so a failed read changes
// nothing.
template <class Setter>
void query_and_set(std::int16_t first, std::int16_t end, std::int16_t result, std::int16_t current,
                   Setter setter) {
    const bool has_argument = end - first >= 1;
    const std::int16_t value = has_argument ? get_int(argument_symbol(first)) : 0;
    set_int(result, current);
    if (has_argument) setter(value);
}

std::int16_t word(int value) {
    return static_cast<std::int16_t>(value);
}

void window_edge_builtin(window_edge edge, std::int16_t first, std::int16_t end,
                         std::int16_t result) {
    query_and_set(first, end, result, get_window_edge(edge),
                  [edge](std::int16_t n) { set_window_edge(edge, n); });
}

}  // namespace

void builtin_background(std::int16_t first, std::int16_t end, std::int16_t result) {
    // The new value is not masked: the stray high bits stay in the word and read back.
    query_and_set(first, end, result, word(console.screen.text_attribute >> 4), [](std::int16_t n) {
        console.screen.text_attribute = word(n * 16 | (console.screen.text_attribute & 0x0F));
    });
}

void builtin_foreground(std::int16_t first, std::int16_t end, std::int16_t result) {
    query_and_set(first, end, result, word(console.screen.text_attribute & 7), [](std::int16_t n) {
        console.screen.text_attribute = word(n | (console.screen.text_attribute & 0xF8));
    });
}

void builtin_intensity(std::int16_t first, std::int16_t end, std::int16_t result) {
    query_and_set(first, end, result, word(console.screen.text_attribute & 8), [](std::int16_t n) {
        console.screen.text_attribute = word(n | (console.screen.text_attribute & 0xF7));
    });
}

void builtin_column(std::int16_t first, std::int16_t end, std::int16_t result) {
    std::int16_t row = 0, column = 0;
    hardware_cursor(row, column);
    query_and_set(first, end, result, column, [row](std::int16_t n) { set_cursor(row, n); });
}

void builtin_row(std::int16_t first, std::int16_t end, std::int16_t result) {
    std::int16_t row = 0, column = 0;
    hardware_cursor(row, column);
    query_and_set(first, end, result, row, [column](std::int16_t n) { set_cursor(n, column); });
}

void builtin_csrbottom(std::int16_t first, std::int16_t end, std::int16_t result) {
    const cursor_shape_value shape = get_cursor_shape();
    query_and_set(first, end, result, shape.end,
                  [shape](std::int16_t n) { set_cursor_shape(shape.start, n); });
}

void builtin_csrtop(std::int16_t first, std::int16_t end, std::int16_t result) {
    const cursor_shape_value shape = get_cursor_shape();
    query_and_set(first, end, result, shape.start,
                  [shape](std::int16_t n) { set_cursor_shape(n, shape.end); });
}

void builtin_page(std::int16_t first, std::int16_t end, std::int16_t result) {
    query_and_set(first, end, result, active_page(), [](std::int16_t n) { select_page(n); });
}

void builtin_type(std::int16_t first, std::int16_t end, std::int16_t result) {
    query_and_set(first, end, result, console.screen.output_mode, [](std::int16_t n) {
        const bool leaving_dos = console.screen.output_mode == mode_dos && (n & 0xFF) != mode_dos;
        console.screen.output_mode = static_cast<std::uint8_t>(n & 0xFF);
        // DOS output moved only the hardware cursor; console output goes on from there
        // instead of over the lines DOS wrote.
        if (leaving_dos) hardware_cursor(console.screen.cursor_row, console.screen.cursor_column);
    });
}

void builtin_winbottom(std::int16_t first, std::int16_t end, std::int16_t result) {
    window_edge_builtin(window_edge::bottom, first, end, result);
}

void builtin_winleft(std::int16_t first, std::int16_t end, std::int16_t result) {
    window_edge_builtin(window_edge::left, first, end, result);
}

void builtin_winright(std::int16_t first, std::int16_t end, std::int16_t result) {
    window_edge_builtin(window_edge::right, first, end, result);
}

void builtin_wintop(std::int16_t first, std::int16_t end, std::int16_t result) {
    window_edge_builtin(window_edge::top, first, end, result);
}

void builtin_blank(std::int16_t, std::int16_t, std::int16_t) {
    clear_screen();
}

void builtin_border(std::int16_t, std::int16_t, std::int16_t) {
    draw_border();
}

void builtin_csroff(std::int16_t, std::int16_t, std::int16_t) {
    hide_cursor();
}

void builtin_csron(std::int16_t, std::int16_t, std::int16_t) {
    default_cursor_shape();
}

void builtin_display(std::int16_t first, std::int16_t end, std::int16_t) {
    if (end - first < 3) return;
    const std::int16_t row = get_int(argument_symbol(first));
    const std::int16_t column = get_int(argument_symbol(static_cast<std::int16_t>(first + 1)));
    const char* text = get_text(argument_symbol(static_cast<std::int16_t>(first + 2)));
    const auto attribute = word(console.screen.text_attribute & 0xFF);
    // Control characters are shown as glyphs and nothing wraps: the columns simply run on.
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        put_cell(row, word(column + static_cast<int>(i & 0xFFFF)),
                 static_cast<std::uint8_t>(text[i]), attribute);
    }
}

void builtin_getkey(std::int16_t, std::int16_t, std::int16_t result) {
    set_int(result, static_cast<std::int16_t>(read_key()));
}

void builtin_getscreen(std::int16_t, std::int16_t, std::int16_t result) {
    set_int(result, static_cast<std::int16_t>(read_cell()));
}

void builtin_init(std::int16_t, std::int16_t, std::int16_t) {
    screen_init();
}

void builtin_refresh(std::int16_t, std::int16_t, std::int16_t) {
    refresh_window();
}

void builtin_restorescreen(std::int16_t first, std::int16_t end, std::int16_t) {
    if (end - first < 1) return;
    const std::int16_t index = argument_symbol(first);
    const char* text = get_text(index);
    // A buffer the symbol owns may hold a snapshot whose cells contain zero bytes; any
    // other value is readable only up to its terminating zero. A text too short for the
    // rectangles and cursor of a header (which a save never writes as zero) was assigned
    // over a snapshot: what lies behind its zero is stale and must not come back.
    std::size_t size = std::strlen(text) + 1;
    if (index != 0 && size > coordinate_header_bytes) {
        const symbol& s = symbol_at(index);
        if (s.value == text && s.value_capacity > 0) {
            size = static_cast<std::size_t>(s.value_capacity);
        }
    }
    restore_window(reinterpret_cast<const std::uint8_t*>(text), size);
}

void builtin_savescreen(std::int16_t first, std::int16_t end, std::int16_t) {
    if (end - first < 1) return;
    const std::int16_t index = argument_symbol(first);
    if (index == 0) return;  // the null symbol holds nothing
    if ((symbol_kind(index) & kind_constant_bit) != 0) report_error(error_assignment_to_constant);
    if ((symbol_state(index) & state_array) != 0) report_error(error_invalid_subscript);
    const std::int16_t size = snapshot_size();
    auto* buffer = reinterpret_cast<std::uint8_t*>(value_buffer(index, size));
    // The save leaves the reserved byte alone; a fresh value buffer holds no defined bytes,
    // so it gets a fixed non-zero one and the value's text runs on into the cells.
    buffer[reserved_header_byte] = 1;
    save_window(buffer);
    // As a text the snapshot runs to its first zero byte.
    value_written(index,
                  strnlen(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size)));
}

void builtin_scroll(std::int16_t first, std::int16_t end, std::int16_t) {
    if (end - first < 1) return;
    scroll_text(get_int(argument_symbol(first)));
}

}  // namespace morvenix
