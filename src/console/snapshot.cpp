// Window snapshots: a byte image of the window's rectangles, cursor, cursor shape, an
// attribute and every cell, and the recolouring walk over the same cells.
//
// Layout: 12 header bytes holding window, text area, cursor and cursor shape each plus 1
// (so none is zero), the attribute under the cursor, one reserved byte, the cells row by
// row (character, attribute), and a terminating zero.
#include "console/snapshot.h"

#include <algorithm>
#include <cstring>

#include "console/screen.h"
#include "platform/platform.h"

namespace morvenix {

namespace {

constexpr std::size_t header_size = 14;
// A snapshot's size is a 16-bit count. A window too large for it keeps only the rows
// that fit, so a save never writes more than snapshot_size reports.
constexpr int largest_snapshot = 32767;

struct saved_cells {
    int width = 0;  // cells per row
    int rows = 0;   // rows kept, from the window's top
};

saved_cells cells_to_save() {
    const rect& w = console.screen.window_rect;
    saved_cells cells;
    cells.width = std::max(0, w.right - w.left);
    const int height = std::max(0, w.bottom - w.top);
    cells.rows = cells.width == 0
                     ? 0
                     : std::min(height, (largest_snapshot - static_cast<int>(header_size) - 1) /
                                            (2 * cells.width));
    return cells;
}

std::uint8_t plus_one(std::int16_t value) {
    return static_cast<std::uint8_t>((value + 1) & 0xFF);
}
std::int16_t minus_one(std::uint8_t byte) {
    return static_cast<std::int16_t>(byte - 1);
}

// Offsets wrap inside the video segment as real-mode addressing does; the common case of
// a row lying wholly inside the segment and the image is one block copy.
bool contiguous(std::uint16_t offset, std::size_t count) {
    const std::uint32_t start = linear_address(console.screen.text_memory_segment, offset);
    return offset + count <= 0x10000u && start + count <= memory_size;
}

void copy_from_video(std::uint16_t offset, std::uint8_t* out, std::size_t count) {
    const std::uint8_t* memory = memory_image();
    const std::uint16_t segment = console.screen.text_memory_segment;
    if (contiguous(offset, count)) {
        std::memcpy(out, memory + linear_address(segment, offset), count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = memory[linear_address(segment, static_cast<std::uint16_t>(offset + i))];
    }
}

void copy_to_video(std::uint16_t offset, const std::uint8_t* in, std::size_t count) {
    std::uint8_t* memory = memory_image();
    const std::uint16_t segment = console.screen.text_memory_segment;
    if (contiguous(offset, count)) {
        std::memcpy(memory + linear_address(segment, offset), in, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        memory[linear_address(segment, static_cast<std::uint16_t>(offset + i))] = in[i];
    }
}

void put_rect(std::uint8_t* out, const rect& r) {
    out[0] = plus_one(r.top);
    out[1] = plus_one(r.left);
    out[2] = plus_one(r.bottom);
    out[3] = plus_one(r.right);
}

rect get_rect(const std::uint8_t* in) {
    return rect{minus_one(in[0]), minus_one(in[1]), minus_one(in[2]), minus_one(in[3])};
}

}  // namespace

std::int16_t snapshot_size() {
    const saved_cells cells = cells_to_save();
    return static_cast<std::int16_t>(cells.width * cells.rows * 2 + static_cast<int>(header_size) +
                                     1);
}

void save_window(std::uint8_t* buffer) {
    const cursor_shape_value shape = get_cursor_shape();
    // The tracked cursor is taken from the hardware cursor, where the interrupted output
    // really left it.
    hardware_cursor(console.screen.cursor_row, console.screen.cursor_column);
    put_rect(buffer, console.screen.window_rect);
    put_rect(buffer + 4, console.screen.text_rect);
    buffer[8] = plus_one(console.screen.cursor_row);
    buffer[9] = plus_one(console.screen.cursor_column);
    buffer[10] = plus_one(shape.start);
    buffer[11] = plus_one(shape.end);
    buffer[12] = static_cast<std::uint8_t>(read_cell() >> 8);

    const saved_cells cells = cells_to_save();
    const rect& w = console.screen.window_rect;
    std::uint8_t* out = buffer + header_size;
    const auto row_bytes = static_cast<std::size_t>(cells.width) * 2;
    if (console.screen.output_mode == mode_direct) {
        for (int row = 0; row < cells.rows; ++row, out += row_bytes) {
            copy_from_video(direct_cell_offset(static_cast<std::int16_t>(w.top + row), w.left), out,
                            row_bytes);
        }
    } else {
        const std::int16_t cursor_row = console.screen.cursor_row,
                           cursor_column = console.screen.cursor_column;
        hide_cursor();
        for (int row = 0; row < cells.rows; ++row) {
            for (int column = 0; column < cells.width; ++column) {
                set_cursor(static_cast<std::int16_t>(w.top + row),
                           static_cast<std::int16_t>(w.left + column));
                const std::uint16_t cell = read_cell();
                *out++ = static_cast<std::uint8_t>(cell & 0xFF);
                *out++ = static_cast<std::uint8_t>(cell >> 8);
            }
        }
        set_cursor(cursor_row, cursor_column);
        set_cursor_shape(shape.start, shape.end);
    }
    *out = 0;
}

void restore_window(const std::uint8_t* buffer, std::size_t size) {
    // Too short to tell which window it describes: nothing is restored.
    if (size < header_size) return;
    console.screen.window_rect = get_rect(buffer);
    console.screen.text_rect = get_rect(buffer + 4);
    console.screen.cursor_row = minus_one(buffer[8]);
    console.screen.cursor_column = minus_one(buffer[9]);
    const std::int16_t shape_start = minus_one(buffer[10]);
    const std::int16_t shape_end = minus_one(buffer[11]);
    console.screen.text_attribute = buffer[12];

    // Only whole cells that the buffer really holds come back; the rest of the window
    // keeps what the screen shows.
    const rect& w = console.screen.window_rect;
    const int width = std::max(0, w.right - w.left);
    const std::uint8_t* in = buffer + header_size;
    std::size_t available = (size - header_size) & ~std::size_t{1};
    if (console.screen.output_mode == mode_direct) {
        const auto row_bytes = static_cast<std::size_t>(width) * 2;
        for (int row = w.top; row < w.bottom && available > 0 && row_bytes > 0; ++row) {
            const std::size_t count = std::min(row_bytes, available);
            copy_to_video(direct_cell_offset(static_cast<std::int16_t>(row), w.left), in, count);
            in += count;
            available -= count;
        }
    } else {
        hide_cursor();
        for (int row = w.top; row < w.bottom && available > 0; ++row) {
            for (int column = w.left; column < w.right && available > 0; ++column) {
                put_cell(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column), in[0],
                         in[1]);
                in += 2;
                available -= 2;
            }
        }
    }
    set_cursor(console.screen.cursor_row, console.screen.cursor_column);
    set_cursor_shape(shape_start, shape_end);
}

void refresh_window() {
    const rect& w = console.screen.window_rect;
    const auto attribute = static_cast<std::uint8_t>(console.screen.text_attribute & 0xFF);
    if (console.screen.output_mode == mode_direct) {
        std::uint8_t* memory = memory_image();
        const std::uint16_t segment = console.screen.text_memory_segment;
        for (int row = w.top; row < w.bottom; ++row) {
            for (int column = w.left; column < w.right; ++column) {
                const std::uint16_t offset = direct_cell_offset(static_cast<std::int16_t>(row),
                                                                static_cast<std::int16_t>(column));
                memory[linear_address(segment, static_cast<std::uint16_t>(offset + 1))] = attribute;
            }
        }
        return;
    }
    std::int16_t cursor_row = 0, cursor_column = 0;
    hardware_cursor(cursor_row, cursor_column);
    const cursor_shape_value shape = get_cursor_shape();
    hide_cursor();
    for (int row = w.top; row < w.bottom; ++row) {
        for (int column = w.left; column < w.right; ++column) {
            const auto r = static_cast<std::int16_t>(row);
            const auto c = static_cast<std::int16_t>(column);
            set_cursor(r, c);
            put_cell(r, c, static_cast<std::int16_t>(read_cell() & 0xFF), attribute);
        }
    }
    set_cursor(cursor_row, cursor_column);
    set_cursor_shape(shape.start, shape.end);
}

}  // namespace morvenix
