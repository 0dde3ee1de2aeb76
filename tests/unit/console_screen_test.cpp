// The screen output layer: tab stops and column sequences, wrapping and scrolling at the
// text area's edges, the window edges and the border, cells in video memory.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "fixture.h"

namespace morvenix {
namespace {

using testing::attribute_at;
using testing::cell;
using testing::character_at;
using testing::row_text;

class console_screen : public ::testing::Test {
protected:
    void SetUp() override { testing::fresh_console(); }

    static void expect_cursor(std::int16_t row, std::int16_t column) {
        EXPECT_EQ(console.screen.cursor_row, row);
        EXPECT_EQ(console.screen.cursor_column, column);
    }
};

TEST_F(console_screen, starts_with_full_screen_window_and_default_shape) {
    const rect expected{0, 0, 25, 80};
    for (const rect* r :
         {&console.screen.screen_rect, &console.screen.window_rect, &console.screen.text_rect}) {
        EXPECT_EQ(r->top, expected.top);
        EXPECT_EQ(r->left, expected.left);
        EXPECT_EQ(r->bottom, expected.bottom);
        EXPECT_EQ(r->right, expected.right);
    }
    EXPECT_EQ(console.screen.text_attribute, 7);
    EXPECT_EQ(console.screen.text_memory_segment, colour_text_segment);
    const cursor_shape_value shape = get_cursor_shape();
    EXPECT_EQ(shape.start, 6);
    EXPECT_EQ(shape.end, 7);
}

TEST_F(console_screen, tab_to_moves_to_columns_and_stops) {
    struct row {
        std::int16_t left, start, target, row, column;
    };
    const row cases[] = {
        {0, 3, -1, 0, 8},  // next stop strictly beyond the cursor
        {0, 7, -1, 0, 8},    {0, 8, -1, 0, 16},
        {0, 71, -1, 0, 72},  {0, 72, -1, 1, 0},  // stop 80 is the right edge: a new line instead
        {0, 10, 5, 0, 5},                        // left of the cursor is accepted
        {0, 10, 79, 0, 79},  {0, 10, 80, 1, 0},
        {20, 25, 12, 0, 12},  // left of the text area is accepted
        {20, 25, -1, 0, 32},  // stops count from the screen's edge, not the area's
        {20, 79, 80, 1, 20},  // the new line starts at the area's left edge
    };
    for (const row& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "left " << c.left << " start " << c.start << " target " << c.target);
        testing::fresh_console();
        set_window_edge(window_edge::left, c.left);
        set_cursor(0, c.start);
        tab_to(c.target);
        expect_cursor(c.row, c.column);
    }
}

TEST_F(console_screen, tab_character_follows_the_stops) {
    struct row {
        std::int16_t start, y_column, z_column;
    };
    const row cases[] = {{3, 4, 8}, {5, 6, 8}, {6, 7, 16}};
    for (const row& c : cases) {
        SCOPED_TRACE(c.start);
        testing::fresh_console();
        set_cursor(0, c.start);
        console_write("XY\tZ");
        EXPECT_EQ(character_at(0, c.start), 'X');
        EXPECT_EQ(character_at(0, c.y_column), 'Y');
        EXPECT_EQ(character_at(0, c.z_column), 'Z');
        expect_cursor(0, static_cast<std::int16_t>(c.z_column + 1));
    }
}

TEST_F(console_screen, column_sequence_moves_and_swallows_one_character) {
    struct row {
        std::string text;
        std::int16_t row, column;
        std::int16_t b_column;  // where a following 'b' lands, -1 when none follows
    };
    const row cases[] = {
        {"a\xFF"
         "30 b",
         0, 31, 30},
        {"a\xFF-1 b", 0, 9, 8},  // negative: the next tab stop
        {"a\xFF"
         "80 b",
         1, 1, 0},                // at the right edge: a new line
        {"a\xFF  7xb", 0, 8, 7},  // leading blanks skipped; any character swallowed
        {"a\xFF"
         "bc",
         0, 1, -1},  // no digits: column 0, the 'b' is swallowed
        {"a\xFF"
         "12",
         0, 12, -1},  // sequence cut off by the end of the text
        {"a\xFF", 0, 0, -1},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.text);
        testing::fresh_console();
        console_write(c.text.c_str());
        expect_cursor(c.row, c.column);
        if (c.b_column >= 0) {
            EXPECT_EQ(character_at(c.row, c.b_column), 'b');
        }
        EXPECT_NE(character_at(0, 1), static_cast<char>(0xFF));
    }
}

TEST_F(console_screen, column_sequence_at_the_end_stops_at_the_terminator) {
    // Text after the terminating zero must never be reached.
    const char text[] =
        "a\xFF"
        "12\0Z";
    console_write(text);
    expect_cursor(0, 12);
    EXPECT_EQ(character_at(0, 12), ' ');
    EXPECT_EQ(row_text(0, 0, 14), "a             ");
}

TEST_F(console_screen, text_wraps_at_the_area_edge_and_scrolls_at_its_bottom) {
    set_window_edge(window_edge::left, 10);
    set_window_edge(window_edge::right, 19);
    set_window_edge(window_edge::top, 2);
    set_window_edge(window_edge::bottom, 4);
    console.screen.text_attribute = 0x1E;
    set_cursor(2, 10);
    console_write("0123456789abcdefghijABCDEFGHIJxy");
    // Rows 2 to 4 filled, then one scroll: the first row left, the last one was refilled.
    EXPECT_EQ(row_text(2, 10, 10), "abcdefghij");
    EXPECT_EQ(row_text(3, 10, 10), "ABCDEFGHIJ");
    EXPECT_EQ(row_text(4, 10, 2), "xy");
    EXPECT_EQ(character_at(4, 12), ' ');
    EXPECT_EQ(attribute_at(4, 19), 0x1E);  // the scroll filled in the current attribute
    expect_cursor(4, 12);
    // Outside the area nothing moved.
    EXPECT_EQ(character_at(1, 10), ' ');
    EXPECT_EQ(character_at(2, 9), ' ');
    EXPECT_EQ(character_at(2, 20), ' ');
}

TEST_F(console_screen, control_bytes_other_than_tab_and_line_feed_are_glyphs) {
    console_write(
        "a\rb\x07"
        "c\x08");
    EXPECT_EQ(row_text(0, 0, 6),
              "a\rb\x07"
              "c\x08");
    expect_cursor(0, 6);
    console_write("\n");
    expect_cursor(1, 0);
}

TEST_F(console_screen, scroll_and_clear_fill_with_zero_in_graphics_mode) {
    console.screen.text_attribute = 0x4F;
    console_write("top");
    console.screen.output_mode = mode_graphics;
    scroll_text(1);
    EXPECT_EQ(attribute_at(24, 0), 0);
    console.screen.output_mode = mode_direct;
    scroll_text(-2);
    EXPECT_EQ(attribute_at(0, 5), 0x4F);
    EXPECT_EQ(attribute_at(1, 5), 0x4F);
}

TEST_F(console_screen, long_formatted_output_is_written_whole) {
    const std::string long_text(300, 'x');
    console_printf("%s|", long_text.c_str());
    EXPECT_EQ(row_text(2, 0, 80), std::string(80, 'x'));
    EXPECT_EQ(row_text(3, 0, 61), long_text.substr(0, 60).append("|"));
    expect_cursor(3, 61);
}

TEST_F(console_screen, window_edges_read_back_inclusive_and_clamp_the_cursor) {
    struct row {
        window_edge edge;
        std::int16_t value;
        std::int16_t cursor_row, cursor_column;  // from (22, 70)
        std::int16_t text_edge;                  // the matching text_rect field
    };
    const row cases[] = {
        {window_edge::bottom, 20, 20, 70, 21}, {window_edge::right, 60, 22, 60, 61},
        {window_edge::top, 23, 23, 70, 23},    {window_edge::left, 75, 22, 75, 75},
        {window_edge::bottom, 24, 22, 70, 25},
    };
    for (const row& c : cases) {
        testing::fresh_console();
        set_cursor(22, 70);
        set_window_edge(c.edge, c.value);
        EXPECT_EQ(get_window_edge(c.edge), c.value);
        expect_cursor(c.cursor_row, c.cursor_column);
        const rect& t = console.screen.text_rect;
        const std::int16_t fields[] = {t.top, t.left, t.bottom, t.right};
        EXPECT_EQ(fields[static_cast<int>(c.edge)], c.text_edge);
        // Only the tracked cursor moves; the hardware cursor waits for the next output.
        std::int16_t row = 0, column = 0;
        hardware_cursor(row, column);
        EXPECT_EQ(row, 22);
        EXPECT_EQ(column, 70);
    }
}

TEST_F(console_screen, border_insets_the_text_area_and_frames_the_window) {
    set_window_edge(window_edge::top, 5);
    set_window_edge(window_edge::left, 10);
    set_window_edge(window_edge::bottom, 15);
    set_window_edge(window_edge::right, 50);
    set_cursor(5, 10);
    draw_border();
    draw_border();  // derived from the window each time: no second inset
    const rect& t = console.screen.text_rect;
    EXPECT_EQ(t.top, 6);
    EXPECT_EQ(t.left, 11);
    EXPECT_EQ(t.bottom, 15);
    EXPECT_EQ(t.right, 50);
    expect_cursor(6, 11);
    EXPECT_EQ(get_window_edge(window_edge::top), 5);
    EXPECT_EQ(get_window_edge(window_edge::left), 10);
    EXPECT_EQ(get_window_edge(window_edge::bottom), 15);
    EXPECT_EQ(get_window_edge(window_edge::right), 50);

    struct frame_cell {
        std::int16_t row, column;
        unsigned char glyph;
    };
    const frame_cell frame[] = {
        {5, 10, 0xDA}, {5, 50, 0xBF},  {15, 10, 0xC0}, {15, 50, 0xD9}, {5, 11, 0xC4},
        {5, 49, 0xC4}, {15, 30, 0xC4}, {6, 10, 0xB3},  {14, 10, 0xB3}, {10, 50, 0xB3},
        {6, 11, ' '},  {14, 49, ' '},  {4, 10, ' '},   {5, 51, ' '},   {16, 10, ' '},
    };
    for (const frame_cell& f : frame) {
        EXPECT_EQ(static_cast<unsigned char>(character_at(f.row, f.column)), f.glyph)
            << f.row << "," << f.column;
    }

    // Text stays inside the frame and wraps at its inner edge.
    console_write(std::string(40, 'q').c_str());
    EXPECT_EQ(character_at(6, 49), 'q');
    EXPECT_EQ(static_cast<unsigned char>(character_at(6, 50)), 0xB3);
    EXPECT_EQ(character_at(7, 11), 'q');

    // Setting one edge again drops only that edge's inset.
    set_window_edge(window_edge::top, 5);
    EXPECT_EQ(t.top, 5);
    EXPECT_EQ(t.left, 11);
    EXPECT_EQ(t.bottom, 15);
    EXPECT_EQ(t.right, 50);
}

TEST_F(console_screen, cells_read_back_as_attribute_and_character) {
    for (const std::uint8_t mode : {std::uint8_t{mode_direct}, std::uint8_t{mode_bios}}) {
        SCOPED_TRACE(int{mode});
        testing::fresh_console();
        console.screen.output_mode = mode;
        put_cell(3, 4, 'A', 7);
        put_cell(3, 5, 'B', 0x9E);
        set_cursor(3, 4);
        EXPECT_EQ(read_cell(), 1857);
        set_cursor(3, 5);
        EXPECT_EQ(static_cast<std::int16_t>(read_cell()), static_cast<std::int16_t>(0x9E42));
        EXPECT_EQ(cell(3, 5), 0x9E42);
    }
}

TEST_F(console_screen, bios_and_direct_output_look_the_same) {
    for (const std::uint8_t mode :
         {std::uint8_t{mode_direct}, std::uint8_t{mode_bios}, std::uint8_t{5}}) {
        SCOPED_TRACE(int{mode});
        testing::fresh_console();
        console.screen.output_mode = mode;
        console.screen.text_attribute = 0x12;
        set_cursor(0, 78);
        console_write("abc\tz");
        EXPECT_EQ(row_text(0, 78, 2), "ab");
        EXPECT_EQ(character_at(1, 0), 'c');
        EXPECT_EQ(character_at(1, 8), 'z');
        EXPECT_EQ(attribute_at(1, 8), 0x12);
        std::int16_t row = 0, column = 0;
        hardware_cursor(row, column);
        EXPECT_EQ(row, 1);
        EXPECT_EQ(column, 9);
    }
}

TEST_F(console_screen, cursor_shapes_follow_the_display_mode) {
    hide_cursor();
    cursor_shape_value shape = get_cursor_shape();
    EXPECT_EQ(shape.start, 0x32);
    EXPECT_EQ(shape.end, 0);
    console.screen.display_mode = 7;
    default_cursor_shape();
    shape = get_cursor_shape();
    EXPECT_EQ(shape.start, 12);
    EXPECT_EQ(shape.end, 13);
}

}  // namespace
}  // namespace morvenix
