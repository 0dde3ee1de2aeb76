// Text cells: glyphs and colours on the terminal, and the BIOS video services on the image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/machine.h"

namespace morvenix {
namespace {

TEST(platform_screen, code_page_437_glyphs_as_utf8) {
    const std::pair<std::uint8_t, std::string> cases[] = {
        {0x41, "A"},      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"},
        {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB3, "\u2502"}, {0xC9, "\u2554"}, {0xDB, "\u2588"},
        {0xE1, "\u00DF"}, {0xFB, "\u221A"}, {0xFF, "\u00A0"},
    };
    for (const auto& [ch, utf8] : cases) {
        char out[4];
        EXPECT_EQ(std::string(out, cp437_to_utf8(ch, out)), utf8) << int(ch);
    }
    EXPECT_EQ(cp437_from_unicode(U'\u2502'), 0xB3);
    EXPECT_EQ(cp437_from_unicode(U'\u00E9'), 0x82);
    EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);
}

TEST(platform_screen, attribute_to_sgr) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x07, "\x1b[0;37;40m"},                            // light grey on black
        {0x04, "\x1b[0;31;40m"},                            // PC red is ANSI 1
        {0x01, "\x1b[0;34;40m"},                            // PC blue is ANSI 4
        {0x06, "\x1b[0;33;40m"},                            // brown
        {0x0C, "\x1b[0;91;40m"},                            // intensity: the bright set
        {0x1E, "\x1b[0;93;44m"},                            // yellow on blue
        {0x53, "\x1b[0;36;45m"}, {0xF0, "\x1b[0;30;107m"},  // bit 7: bright background
    };
    for (const auto& [attribute, sgr] : cases) {
        std::string out;
        append_sgr(out, attribute);
        EXPECT_EQ(out, sgr) << int(attribute);
    }
}

class platform_video : public testing::Test {
protected:
    void SetUp() override {
        platform_init_backend(backend_kind::stream);
        platform.stream.sink = [](const char*, std::size_t) {};
    }

    static std::uint8_t char_at(int page, int row, int column) {
        return peek_byte(colour_text_segment,
                         static_cast<std::uint16_t>(page * 4096 + (row * 80 + column) * 2));
    }
    static std::uint8_t attribute_at(int page, int row, int column) {
        return peek_byte(colour_text_segment,
                         static_cast<std::uint16_t>(page * 4096 + (row * 80 + column) * 2 + 1));
    }
    // Row r holds the letter 'a' + r in attribute 7, so moved rows can be told apart.
    static void letter_rows() {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                poke_word(colour_text_segment, static_cast<std::uint16_t>((r * 80 + c) * 2),
                          static_cast<std::uint16_t>(0x0700 + 'a' + r));
    }
};

TEST_F(platform_video, machine_starts_blank_in_mode_3) {
    for (const int page : {0, 7}) {
        EXPECT_EQ(char_at(page, 0, 0), ' ');
        EXPECT_EQ(attribute_at(page, 24, 79), 7);
    }
    const registers mode = video_call(0x0F00);
    EXPECT_EQ(mode.al(), 3);
    EXPECT_EQ(mode.ah(), 80);
    EXPECT_EQ(mode.bh(), 0);
    const registers cursor = video_call(0x0300);
    EXPECT_EQ(cursor.dx, 0x0000);
    EXPECT_EQ(cursor.cx, 0x0607);
    EXPECT_EQ(peek_word(bios_data_segment, bda::page_size), 4096);
}

TEST_F(platform_video, scroll_moves_only_the_window_and_fills_with_bh) {
    struct scroll_case {
        std::uint16_t ax;  // function and line count
        const char* rows;  // rows 1 to 4 of column 2 afterwards; '.' a blank in the fill attribute
    };
    const scroll_case cases[] = {
        {0x0601, "cde."},                    // up one
        {0x0602, "de.."}, {0x0701, ".bcd"},  // down one
        {0x0600, "...."},                    // 0 blanks the window
        {0x0609, "...."},                    // more lines than the window has
    };
    for (const scroll_case& c : cases) {
        letter_rows();
        video_call(c.ax, 0x1E00, 0x0102, 0x0405);  // rows 1-4, columns 2-5, attribute 1Eh
        SCOPED_TRACE(c.rows);
        for (int i = 0; i < 4; ++i) {
            const bool blank = c.rows[i] == '.';
            EXPECT_EQ(char_at(0, i + 1, 2), blank ? ' ' : c.rows[i]);
            EXPECT_EQ(attribute_at(0, i + 1, 5), blank ? 0x1E : 7);
        }
        EXPECT_EQ(char_at(0, 0, 2), 'a');  // above
        EXPECT_EQ(char_at(0, 5, 2), 'f');  // below
        EXPECT_EQ(char_at(0, 2, 1), 'c');  // left
        EXPECT_EQ(char_at(0, 2, 6), 'c');  // right
    }
}

TEST_F(platform_video, write_and_read_at_the_page_cursor) {
    video_call(0x0200, 0x0200, 0, 0x0A4E);  // page 2, row 10, column 78
    video_call(0x0958, 0x0217, 3);          // 'X' in 17h three times
    EXPECT_EQ(char_at(2, 10, 78), 'X');
    EXPECT_EQ(char_at(2, 10, 79), 'X');
    EXPECT_EQ(char_at(2, 11, 0), 'X');  // runs on into the next row
    EXPECT_EQ(attribute_at(2, 11, 0), 0x17);
    EXPECT_EQ(char_at(2, 11, 1), ' ');
    EXPECT_EQ(char_at(0, 10, 78), ' ');                // other pages untouched
    EXPECT_EQ(video_call(0x0300, 0x0200).dx, 0x0A4E);  // the cursor did not move
    EXPECT_EQ(video_call(0x0800, 0x0200).ax, 0x1758);
    EXPECT_EQ(video_call(0x0300, 0x0000).dx, 0x0000);  // each page has its own cursor

    video_call(0x0200, 0x0700, 0, 0x184F);  // last cell of the last page
    video_call(0x0959, 0x0707, 500);        // a long run stops at the end of its page
    EXPECT_EQ(char_at(7, 24, 79), 'Y');
    EXPECT_EQ(peek_byte(0xC000, 0), 0);
}

TEST_F(platform_video, page_select_keeps_bios_data_current) {
    video_call(0x0503);
    EXPECT_EQ(peek_byte(bios_data_segment, bda::active_page), 3);
    EXPECT_EQ(peek_word(bios_data_segment, bda::page_start), 3 * 4096);
    EXPECT_EQ(video_call(0x0F00).bh(), 3);
    video_call(0x0509);  // no such page
    EXPECT_EQ(peek_byte(bios_data_segment, bda::active_page), 3);
}

TEST_F(platform_video, cursor_shape_round_trips) {
    video_call(0x0100, 0, 0x2000);  // hidden: bit 5 of the start line
    EXPECT_EQ(video_call(0x0300).cx, 0x2000);
    EXPECT_EQ(peek_byte(bios_data_segment, bda::cursor_shape + 1), 0x20);
}

TEST_F(platform_video, teletype_wraps_and_scrolls_at_the_bottom) {
    letter_rows();
    video_call(0x0200, 0, 0, 0x184F);  // bottom right corner
    video_call(0x0E21);                // '!' there, then the screen scrolls
    EXPECT_EQ(char_at(0, 23, 79), '!');
    EXPECT_EQ(char_at(0, 0, 0), 'b');
    EXPECT_EQ(char_at(0, 24, 0), ' ');
    EXPECT_EQ(video_call(0x0300).dx, 0x1800);
    video_call(0x0E41);
    video_call(0x0E08);  // backspace moves back without erasing
    video_call(0x0E0D);
    EXPECT_EQ(char_at(0, 24, 0), 'A');
    EXPECT_EQ(video_call(0x0300).dx, 0x1800);
}

// What one terminal_draw writes to standard output.
std::string draw_output() {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    std::FILE* capture = std::tmpfile();
    dup2(fileno(capture), STDOUT_FILENO);
    terminal_draw(false);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out(static_cast<std::size_t>(std::ftell(capture)), '\0');
    std::rewind(capture);
    out.resize(std::fread(out.data(), 1, out.size(), capture));
    std::fclose(capture);
    return out;
}

TEST(platform_terminal, redraw_sends_only_what_changed) {
    platform_init_backend(backend_kind::stream);
    terminal_state& t = platform.terminal;
    t.raw = true;  // drawing as if a terminal were there
    t.rows = 30;
    t.columns = 100;
    t.shown_valid = false;
    t.shown_attribute = t.cursor_row = t.cursor_column = t.shown_cursor_visible =
        t.shown_cursor_style = -1;

    const std::string first = draw_output();
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_EQ(draw_output(), "");

    // two neighbours in one run, one cell elsewhere, then the cursor goes back to 0,0
    poke_word(colour_text_segment, (3 * 80 + 10) * 2, 0x1E5A);
    poke_word(colour_text_segment, (3 * 80 + 11) * 2, 0x1E59);
    poke_word(colour_text_segment, (24 * 80 + 79) * 2, 0x1EDB);
    EXPECT_EQ(draw_output(),
              "\x1b[?25l\x1b[4;11H\x1b[0;93;44mZY\x1b[25;80H\xe2\x96\x88\x1b[1;1H\x1b[?25h");

    // only the visible page is drawn
    poke_word(colour_text_segment, 4096, 0x0741);
    EXPECT_EQ(draw_output(), "");
    registers regs;
    regs.ax = 0x0501;  // page 1 shows: the cells where the pages differ are drawn
    interrupt(0x10, regs);
    EXPECT_EQ(draw_output(), "\x1b[?25l\x1b[0;37;40mA\x1b[4;11H  \x1b[25;80H \x1b[1;1H\x1b[?25h");
    t.raw = false;
}

}  // namespace
}  // namespace morvenix
