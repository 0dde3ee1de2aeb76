// Window snapshots: the size and header encoding, save and restore round trips in direct
// and BIOS output, restores from short or damaged buffers, and the recolouring walk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/screen.h"
#include "console/snapshot.h"
#include "fixture.h"

namespace morvenix {
namespace {

using testing::attribute_at;
using testing::cell;
using testing::character_at;
using testing::row_text;

constexpr std::uint8_t output_modes[] = {mode_direct, mode_bios};

class console_snapshot : public ::testing::Test {
protected:
    void SetUp() override { testing::fresh_console(); }

    static void set_window(std::int16_t top, std::int16_t left, std::int16_t bottom,
                           std::int16_t right) {
        set_window_edge(window_edge::top, top);
        set_window_edge(window_edge::left, left);
        set_window_edge(window_edge::bottom, bottom);
        set_window_edge(window_edge::right, right);
    }

    // The snapshot, with guard bytes behind it that a save must leave alone.
    static std::vector<std::uint8_t> save(std::size_t guard = 16) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(snapshot_size()) + guard, 0xA5);
        save_window(buffer.data());
        for (std::size_t i = buffer.size() - guard; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], 0xA5) << "written past the snapshot at " << i;
        }
        buffer.resize(buffer.size() - guard);
        return buffer;
    }
};

TEST_F(console_snapshot, size_counts_the_window_cells) {
    struct row {
        std::int16_t top, left, bottom, right;  // inclusive edges
        std::int16_t size;
    };
    const row cases[] = {
        {0, 0, 24, 79, 4015},    {5, 10, 9, 19, 115},
        {3, 3, 3, 3, 17},        {10, 10, 5, 5, 15},  // an inverted window has no cells
        {0, 0, 199, 199, 32415},                      // too large for 16 bits: the rows that fit
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.size);
        testing::fresh_console();
        set_window(c.top, c.left, c.bottom, c.right);
        EXPECT_EQ(snapshot_size(), c.size);
        const std::vector<std::uint8_t> snapshot = save();
        EXPECT_EQ(snapshot.back(), 0);
    }
}

TEST_F(console_snapshot, header_holds_each_value_plus_one) {
    set_window(0, 3, 12, 40);
    draw_border();
    put_cell(5, 7, 'q', 0x1E);
    set_cursor(5, 7);
    set_cursor_shape(6, 7);
    const std::vector<std::uint8_t> snapshot = save();
    const std::uint8_t expected[] = {1, 4, 14, 42, 2, 5, 13, 41, 6, 8, 7, 8, 0x1E};
    ASSERT_EQ(snapshot.size(), 38u * 13u * 2u + 15u);
    EXPECT_EQ(std::memcmp(snapshot.data(), expected, sizeof expected), 0);
    // The first cell is the frame's corner, stored character first.
    EXPECT_EQ(snapshot[14], 0xDA);
    EXPECT_EQ(snapshot[15], 7);
}

TEST_F(console_snapshot, restore_brings_back_window_cursor_shape_and_cells) {
    for (const std::uint8_t mode : output_modes) {
        SCOPED_TRACE(int{mode});
        testing::fresh_console();
        console.screen.output_mode = mode;
        set_window(2, 5, 10, 30);
        draw_border();
        console.screen.text_attribute = 0x2A;
        console_write("saved text");
        console.screen.text_attribute = 0x17;
        put_cell(5, 8, 'Z', 0x4C);  // the cell under the cursor, in its own colour
        set_cursor(5, 8);
        set_cursor_shape(2, 9);
        const std::vector<std::uint8_t> snapshot = save();

        set_window(0, 0, 24, 79);
        console.screen.text_attribute = 0x70;
        clear_text();
        console_write("other");
        set_cursor_shape(6, 7);

        restore_window(snapshot.data(), snapshot.size());
        EXPECT_EQ(get_window_edge(window_edge::top), 2);
        EXPECT_EQ(get_window_edge(window_edge::left), 5);
        EXPECT_EQ(get_window_edge(window_edge::bottom), 10);
        EXPECT_EQ(get_window_edge(window_edge::right), 30);
        EXPECT_EQ(console.screen.text_rect.top, 3);
        EXPECT_EQ(console.screen.text_rect.left, 6);
        EXPECT_EQ(console.screen.text_rect.bottom, 10);
        EXPECT_EQ(console.screen.text_rect.right, 30);
        EXPECT_EQ(console.screen.cursor_row, 5);
        EXPECT_EQ(console.screen.cursor_column, 8);
        std::int16_t row = 0, column = 0;
        hardware_cursor(row, column);
        EXPECT_EQ(row, 5);
        EXPECT_EQ(column, 8);
        const cursor_shape_value shape = get_cursor_shape();
        EXPECT_EQ(shape.start, 2);
        EXPECT_EQ(shape.end, 9);
        // The attribute is the one under the cursor at save time, not the one in use.
        EXPECT_EQ(console.screen.text_attribute, 0x4C);
        EXPECT_EQ(row_text(3, 6, 10), "saved text");
        EXPECT_EQ(attribute_at(3, 6), 0x2A);
        EXPECT_EQ(static_cast<unsigned char>(character_at(2, 5)), 0xDA);
        // Outside the window the screen keeps what was written after the save.
        EXPECT_EQ(row_text(0, 0, 5), "other");
    }
}

TEST_F(console_snapshot, short_buffers_restore_only_what_they_hold) {
    for (const std::uint8_t mode : output_modes) {
        SCOPED_TRACE(int{mode});
        testing::fresh_console();
        console.screen.output_mode = mode;
        set_window(0, 0, 1, 3);    // two rows of four cells
        console_write("abcdefg");  // an eighth character would scroll the window
        std::vector<std::uint8_t> snapshot = save();
        set_window(0, 0, 24, 79);
        clear_text();
        console_write("12345678");
        const std::uint16_t before = cell(0, 0);

        // Shorter than the header: nothing at all changes.
        restore_window(snapshot.data(), 13);
        EXPECT_EQ(get_window_edge(window_edge::right), 79);
        EXPECT_EQ(cell(0, 0), before);

        // Header and five whole cells, then half a cell: the window comes back, five
        // cells are restored and the rest stays as it is.
        restore_window(snapshot.data(), 14 + 5 * 2 + 1);
        EXPECT_EQ(get_window_edge(window_edge::right), 3);
        EXPECT_EQ(get_window_edge(window_edge::bottom), 1);
        EXPECT_EQ(row_text(0, 0, 8), "abcd5678");
        EXPECT_EQ(row_text(1, 0, 4), "e   ");
    }
}

TEST_F(console_snapshot, zero_header_bytes_give_minus_one_and_stay_in_bounds) {
    for (const std::uint8_t mode : output_modes) {
        SCOPED_TRACE(int{mode});
        testing::fresh_console();
        console.screen.output_mode = mode;
        // Window rows and columns -1 to 1; four cells present, the first row's three of
        // them at row -1 and one more at the start of row 0.
        std::uint8_t buffer[14 + 8] = {0, 0, 3, 3,   0, 0,   3, 3,   0, 0,   0,
                                       0, 0, 0, 'w', 7, 'x', 7, 'y', 7, 'z', 7};
        restore_window(buffer, sizeof buffer);
        EXPECT_EQ(console.screen.window_rect.top, -1);
        EXPECT_EQ(console.screen.window_rect.left, -1);
        EXPECT_EQ(console.screen.cursor_row, -1);
        EXPECT_EQ(console.screen.text_attribute, 0);
        EXPECT_EQ(character_at(0, 0), ' ');
    }
}

TEST_F(console_snapshot, refresh_recolours_the_whole_window_and_keeps_the_cursor) {
    for (const std::uint8_t mode : output_modes) {
        SCOPED_TRACE(int{mode});
        testing::fresh_console();
        console.screen.output_mode = mode;
        set_window(4, 4, 8, 20);
        draw_border();
        console_write("inside");
        set_cursor(6, 9);
        console.screen.text_attribute = 0x1C;
        refresh_window();
        for (std::int16_t row = 4; row <= 8; ++row) {
            for (std::int16_t column = 4; column <= 20; ++column) {
                ASSERT_EQ(attribute_at(row, column), 0x1C) << row << "," << column;
            }
        }
        EXPECT_EQ(attribute_at(3, 4), 7);
        EXPECT_EQ(attribute_at(4, 21), 7);
        EXPECT_EQ(row_text(5, 5, 6), "inside");
        EXPECT_EQ(static_cast<unsigned char>(character_at(4, 4)), 0xDA);
        std::int16_t row = 0, column = 0;
        hardware_cursor(row, column);
        EXPECT_EQ(row, 6);
        EXPECT_EQ(column, 9);
        EXPECT_EQ(console.screen.cursor_row, 6);
        EXPECT_EQ(console.screen.cursor_column, 9);
    }
}

}  // namespace
}  // namespace morvenix
