// The keyboard: the line editor fed through the type-ahead ring, the Ctrl-C poll, the
// speaker's timer programming, delays across midnight, and file lines read as DOS text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "fixture.h"

namespace morvenix {
namespace {

using testing::character_at;
using testing::error_of;
using testing::ring_empty;
using testing::row_text;
using testing::type_key;
using testing::type_keys;

class console_keyboard : public ::testing::Test {
protected:
    void SetUp() override { testing::fresh_console(); }

    static std::string edit_line(const std::string& keys, std::int16_t limit) {
        type_keys(keys);
        std::vector<char> buffer(static_cast<std::size_t>(limit) + 2, '#');
        read_console_line(buffer.data(), limit);
        return buffer.data();
    }
};

TEST_F(console_keyboard, line_editor_keys) {
    struct row {
        std::string keys;
        std::int16_t limit;
        std::string line, screen;
    };
    const row cases[] = {
        {"abc\bd\r", 128, "abd\n", "abd  "}, {"abc\x1bxy\r", 128, "xy\n", "xy   "},
        {"\x1b\bq\r", 128, "q\n", "q    "},   // nothing to erase: no change
        {"a\tb\n", 128, "a\tb\n", "a\tb  "},  // Tab is stored and shown as a glyph
        {"abcd\bX\r", 3, "abX\n", "abX  "},   // the fourth key is refused
        {"\r", 128, "\n", "     "},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.keys);
        testing::fresh_console();
        EXPECT_EQ(edit_line(c.keys, c.limit), c.line);
        EXPECT_EQ(row_text(0, 0, 5), c.screen);
        // Enter moves to the next row without echoing the line feed.
        EXPECT_EQ(console.screen.cursor_row, 1);
        EXPECT_EQ(console.screen.cursor_column, 0);
        EXPECT_TRUE(ring_empty());
    }
}

TEST_F(console_keyboard, keys_without_a_character_are_refused) {
    type_key(0x4800);  // cursor up
    type_key(0x3B00);  // F1
    EXPECT_EQ(edit_line("z\r", 128), "z\n");
    EXPECT_EQ(row_text(0, 0, 2), "z ");
}

// Refused keys beep in a terminal; in a transcript nobody hears the beep, so it neither
// programs the speaker nor waits its 80 ms.
TEST_F(console_keyboard, refused_keys_are_silent_in_the_stream_backend) {
    struct row {
        std::string keys;
        std::int16_t limit;
        std::string line;
    };
    const row cases[] = {
        {"\bz\r", 128, "z\n"},    // nothing to erase
        {"\x1bz\r", 128, "z\n"},  // Esc with nothing typed
        {"abz\r", 2, "ab\n"},     // past the limit
    };
    ASSERT_EQ(platform_backend(), backend_kind::stream);
    for (const row& c : cases) {
        SCOPED_TRACE(c.keys);
        testing::fresh_console();
        port_out(0x43, 0xB6);
        port_out(0x42, 0);
        port_out(0x42, 0);
        const std::int32_t start = host_clock_ms();
        EXPECT_EQ(edit_line(c.keys, c.limit), c.line);
        EXPECT_LT(host_clock_ms() - start, 40);
        const unsigned low = port_in(0x42);
        const unsigned divisor = static_cast<unsigned>(port_in(0x42)) << 8 | low;
        EXPECT_EQ(divisor, 0u);
    }
}

TEST_F(console_keyboard, backspace_steps_back_over_the_area_edges) {
    struct row {
        std::int16_t top, bottom;  // text area rows (inclusive); columns are 10 to 14
        std::string keys;
        std::int16_t blank_row, blank_column;  // the cell the last Backspace erased
        std::int16_t row_after_enter;
    };
    const row cases[] = {
        // Five keys fill the row and wrap; Backspace returns to the last column above.
        {0, 24, "abcde\b", 3, 14, 4},
        {0, 24, "abcdef\b\b", 3, 14, 4},
        // On the area's top row the cursor cannot go up: it stays at the left edge.
        {3, 3, "abcde\b", 3, 10, 3},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.keys);
        testing::fresh_console();
        set_window_edge(window_edge::left, 10);
        set_window_edge(window_edge::right, 14);
        set_window_edge(window_edge::top, c.top);
        set_window_edge(window_edge::bottom, c.bottom);
        set_cursor(3, 10);
        EXPECT_EQ(edit_line(c.keys + "\r", 128), "abcd\n");
        EXPECT_EQ(character_at(c.blank_row, c.blank_column), ' ');
        EXPECT_EQ(console.screen.cursor_row, c.row_after_enter);
        EXPECT_EQ(console.screen.cursor_column, 10);
    }
}

TEST_F(console_keyboard, ctrl_c_abandons_the_line_and_empties_the_ring) {
    type_keys("ab\x03zz");
    char buffer[130];
    EXPECT_EQ(error_of([&] { read_console_line(buffer, 128); }), error_break);
    EXPECT_TRUE(ring_empty());
}

TEST_F(console_keyboard, break_check_finds_ctrl_c_anywhere_in_the_ring) {
    type_keys("xy");
    EXPECT_EQ(error_of([] { break_check(); }), error_internal);
    EXPECT_FALSE(ring_empty());  // ordinary keys stay for the program
    type_keys("\x03q");
    EXPECT_EQ(error_of([] { break_check(); }), error_break);
    EXPECT_TRUE(ring_empty());

    // Keys that wrapped round the ring's end are walked too.
    for (int i = 0; i < 14; ++i) {
        type_key('k');
        EXPECT_EQ(read_key() & 0xFF, 'k');
    }
    type_keys("ab\x03");
    EXPECT_EQ(error_of([] { break_check(); }), error_break);

    // A head poked out of step with the tail must not make the walk run for ever.
    for (std::uint16_t entry = bda::key_ring; entry < bda::key_ring_end; entry += 2) {
        poke_word(bios_data_segment, entry, 0);
    }
    poke_word(bios_data_segment, bda::key_head, bda::key_ring);
    poke_word(bios_data_segment, bda::key_tail, bda::key_ring + 1);
    EXPECT_EQ(error_of([] { break_check(); }), error_internal);
}

TEST_F(console_keyboard, key_waiting_leaves_the_key) {
    type_key(0x1E61);  // a
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x1E61);
}

TEST_F(console_keyboard, tone_programs_the_timer_divisor) {
    struct row {
        std::int16_t frequency;
        std::uint8_t low, high;
    };
    const row cases[] = {
        {1000, 0xA9, 0x04},  // 1193
        {20, 0x0B, 0xE9},    // 59659
        {360, 0xF2, 0x0C},   // 3314
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.frequency);
        tone(c.frequency, 0);
        EXPECT_EQ(port_in(0x42), c.low);
        EXPECT_EQ(port_in(0x42), c.high);
        EXPECT_EQ(port_in(0x61) & 3, 0);  // speaker off again
    }
}

// A DOS clock that the test drives: INT 21h function 2Ch answers from `fake_clock.now`,
// which moves on by `step` at every reading; everything else goes to the real DOS.
struct fake_clock_state {
    std::int32_t now = 0;
    std::int32_t step = 0;
    int readings = 0;
    std::uint32_t previous = 0;
};
fake_clock_state fake_clock;

void fake_dos(registers& regs) {
    if (regs.ah() != 0x2C) {
        call_vector(fake_clock.previous, regs);
        return;
    }
    const std::int32_t t = fake_clock.now;
    fake_clock.now = (fake_clock.now + fake_clock.step) % 86'400'000;
    ++fake_clock.readings;
    regs.cx = registers::pair(static_cast<unsigned>(t / 3'600'000),
                              static_cast<unsigned>(t / 60'000 % 60));
    regs.dx =
        registers::pair(static_cast<unsigned>(t / 1000 % 60), static_cast<unsigned>(t / 10 % 100));
}

TEST_F(console_keyboard, clock_and_delays_across_midnight) {
    fake_clock = fake_clock_state{};
    fake_clock.previous = get_vector(0x21);
    set_vector(0x21, register_handler(fake_dos));

    fake_clock.now = 3'723'040;  // 01:02:03.04
    EXPECT_EQ(clock_ms(), 3'723'040);

    // A DOS clock that runs fast ends the delay by its own count, across midnight too; one
    // that runs slow or stands still (a program poked its vector) is overtaken by the host's.
    struct row {
        std::int32_t start, step;
        std::int16_t ms;
        int readings;  // the start, then one per wait until the duration has passed
    };
    const row cases[] = {
        {86'399'980, 25, 40, 2},  // 5 ms after midnight on the first reading
        {86'399'990, 100, 30, 2}, {86'399'980, 0, 40, 2},  // stopped: the host's clock ends it
        {1'000, 10, 0, 1},        {1'000, 10, -5, 1},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.start);
        fake_clock.now = c.start;
        fake_clock.step = c.step;
        fake_clock.readings = 0;
        const std::int32_t host_start = host_clock_ms();
        delay_ms(c.ms);
        const std::int32_t took = host_clock_ms() - host_start;
        EXPECT_EQ(fake_clock.readings, c.readings);
        EXPECT_LT(took, c.ms + 500);
        if (c.step < c.ms) {
            EXPECT_GE(took, c.ms);
        }
    }
    set_vector(0x21, fake_clock.previous);
}

TEST_F(console_keyboard, file_lines_drop_the_carriage_return_before_the_line_feed) {
    struct row {
        std::string content;
        std::int16_t size;
        std::vector<std::string> pieces;
    };
    const row cases[] = {
        {"a\r\nb\n", 128, {"a\n", "b\n"}},
        {"a\rb\r\n", 128, {"a\rb\n"}},  // a lone CR is data
        {"ab\r\nc", 4, {"ab\n", "c"}},  // the piece ends between CR and LF
        {"abc\r\n", 4, {"abc", "\n"}},
        {"ab\r", 128, {"ab\r"}},  // CR at the end of the file stays
        {"ab\rc", 4, {"ab\r", "c"}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.content);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fputs(c.content.c_str(), file);
        std::rewind(file);
        char buffer[128];
        for (const std::string& piece : c.pieces) {
            ASSERT_NE(stream_gets(buffer, c.size, file), nullptr);
            EXPECT_EQ(std::string(buffer), piece);
        }
        EXPECT_EQ(stream_gets(buffer, c.size, file), nullptr);
        std::fclose(file);
    }
}

}  // namespace
}  // namespace morvenix
