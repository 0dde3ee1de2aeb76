// The screen output layer: every text for the user reaches the machine here, by stores into
// text video memory, by BIOS video services or by DOS standard output.
#include "console/screen.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/format.h"
#include "platform/platform.h"

namespace morvenix {

namespace {

// Text enters at console_write or write_text, which splits it into characters, line feeds, tabs
// and column sequences, unless DOS output takes the whole string. Each character goes to put_cell,
// as a memory store or a BIOS call by output mode, and then moves the tracked cursor in
// console.screen, wrapping and scrolling inside text_rect. That cursor is separate from the
// hardware one, and set_cursor brings the two together. screen_init fills in the page, segment and
// rectangles the rest relies on, so it comes first.
constexpr std::uint8_t column_sequence_byte = 0xFF;

std::uint8_t low_byte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// The function number goes in AH while AL keeps what the caller put there, and the results come
// back in the same regs.
void bios_video(std::uint8_t function, registers& regs) {
    regs.ax = registers::pair(function, regs.al());
    interrupt(video_interrupt, regs);
}

// Scroll and clear fill: a graphics screen must not be painted with a text colour.
std::uint8_t fill_attribute() {
    return console.screen.output_mode == mode_graphics ? 0
                                                       : low_byte(console.screen.text_attribute);
}

// The rectangle's bottom and right are exclusive but the BIOS wants inclusive corners, hence the
// two subtractions: 0, 0, 25, 80 is sent as rows 0 to 24 and columns 0 to 79. A count of 0 blanks
// the whole area.
void bios_scroll(std::uint8_t function, int count, const rect& area, std::uint8_t fill) {
    registers regs;
    regs.ax = registers::pair(function, static_cast<unsigned>(count));
    regs.bx = registers::pair(fill, 0);
    regs.cx = registers::pair(static_cast<unsigned>(area.top), static_cast<unsigned>(area.left));
    regs.dx = registers::pair(static_cast<unsigned>(area.bottom - 1),
                              static_cast<unsigned>(area.right - 1));
    interrupt(video_interrupt, regs);
}

// The attribute of a cell sits right after its character; offsets wrap inside the segment
// as real-mode addressing does, so a cell beyond the screen still lands in the image.
void store_cell(std::uint16_t offset, std::uint8_t character, std::uint8_t attribute) {
    std::uint8_t* memory = memory_image();
    const std::uint16_t segment = console.screen.text_memory_segment;
    memory[linear_address(segment, offset)] = character;
    memory[linear_address(segment, static_cast<std::uint16_t>(offset + 1))] = attribute;
}

}  // namespace

// Two bytes per cell: with 80 columns and both starts at 0, row 2, column 5 gives 2 * 80 * 2 + 5 *
// 2 = 330. The sum is cut to 16 bits, so row -1, column 0 gives 0xFF60 rather than an address
// outside the segment.
std::uint16_t direct_cell_offset(std::int16_t row, std::int16_t column) {
    // Both words are read at every access because the BIOS may change mode or page between.
    const std::uint32_t columns = peek_word(bios_data_segment, bda::columns);
    const std::uint32_t page_start = peek_word(bios_data_segment, bda::page_start);
    const std::uint32_t offset = static_cast<std::uint32_t>(row) * columns * 2u +
                                 static_cast<std::uint32_t>(column) * 2u + page_start +
                                 console.screen.text_memory_offset;
    return static_cast<std::uint16_t>(offset);
}

void screen_init() {
    // Mode and page are asked for first because the later steps need them: the segment and cursor
    // shape depend on the mode, and hardware_cursor reads the cursor of the stored page.
    registers regs;
    bios_video(0x0F, regs);
    console.screen.display_mode = regs.al();
    console.screen.display_page = regs.bh();
    console.screen.text_memory_segment =
        console.screen.display_mode == 7 ? mono_text_segment : colour_text_segment;
    console.screen.text_memory_offset = 0;
    console.screen.text_attribute = 7;
    const rect whole{0, 0, 25,
                     static_cast<std::int16_t>(peek_word(bios_data_segment, bda::columns))};
    // All three rectangles start equal, so an earlier window or border inset is forgotten here.
    console.screen.screen_rect = whole;
    console.screen.window_rect = whole;
    console.screen.text_rect = whole;
    // The tracked cursor starts where the BIOS cursor stands, so output continues from what is
    // already on the screen.
    hardware_cursor(console.screen.cursor_row, console.screen.cursor_column);
    default_cursor_shape();
}

void set_cursor(std::int16_t row, std::int16_t column) {
    registers regs;
    regs.bx = registers::pair(console.screen.display_page, 0);
    regs.dx = registers::pair(static_cast<unsigned>(row), static_cast<unsigned>(column));
    bios_video(0x02, regs);
    console.screen.cursor_row = row;
    console.screen.cursor_column = column;
}

// Leaves the tracked cursor alone. The BIOS route does move the hardware cursor, since function
// 0x09 writes where that cursor is, so a caller who shows the cursor must place it again
// afterwards.
void put_cell(std::int16_t row, std::int16_t column, std::int16_t character,
              std::int16_t attribute) {
    if (console.screen.output_mode == mode_direct) {
        store_cell(direct_cell_offset(row, column), low_byte(character), low_byte(attribute));
        return;
    }
    registers regs;
    regs.bx = registers::pair(console.screen.display_page, 0);
    regs.dx = registers::pair(static_cast<unsigned>(row), static_cast<unsigned>(column));
    bios_video(0x02, regs);
    // The registers hold whatever the cursor call left in them, so they start from a fresh set.
    regs = registers{};
    regs.ax = registers::pair(0, low_byte(character));
    regs.bx = registers::pair(console.screen.display_page, low_byte(attribute));
    // CX is a repeat count: a larger value would fill further cells with the same character.
    regs.cx = 1;
    bios_video(0x09, regs);
}

// Both routes return the attribute in the high byte and the character in the low one: 'A' in
// attribute 7 is 0x0741. The direct route reads at the tracked cursor, the BIOS route at the
// hardware cursor, so they mean the same cell only while the two cursors agree.
std::uint16_t read_cell() {
    if (console.screen.output_mode == mode_direct) {
        const std::uint16_t offset =
            direct_cell_offset(console.screen.cursor_row, console.screen.cursor_column);
        const std::uint16_t segment = console.screen.text_memory_segment;
        const std::uint8_t* memory = memory_image();
        const unsigned character = memory[linear_address(segment, offset)];
        const unsigned attribute =
            memory[linear_address(segment, static_cast<std::uint16_t>(offset + 1))];
        return static_cast<std::uint16_t>(attribute << 8 | character);
    }
    registers regs;
    regs.bx = registers::pair(console.screen.display_page, 0);
    bios_video(0x08, regs);
    return regs.ax;
}

// The tracked cursor to the start of the next row, scrolling the text area at its bottom.
void to_next_row() {
    console.screen.cursor_column = console.screen.text_rect.left;
    console.screen.cursor_row = static_cast<std::int16_t>(console.screen.cursor_row + 1);
    // With bottom at 25, a cursor on row 24 steps to 25, the text scrolls up by one and the cursor
    // returns to 24. The transcript is then told the position after the scroll.
    if (console.screen.cursor_row >= console.screen.text_rect.bottom) {
        scroll_text(1);
        console.screen.cursor_row = static_cast<std::int16_t>(console.screen.text_rect.bottom - 1);
    }
    transcript_new_line(console.screen.cursor_row, console.screen.cursor_column);
}

// The wrap comes as soon as the last column is filled, not at the next character. On an 80-column
// area a line of exactly 80 characters followed by a line feed therefore moves down two rows.
void advance_cursor() {
    console.screen.cursor_column = static_cast<std::int16_t>(console.screen.cursor_column + 1);
    if (console.screen.cursor_column < console.screen.text_rect.right) return;
    to_next_row();
}

void new_line() {
    to_next_row();
    set_cursor(console.screen.cursor_row, console.screen.cursor_column);
}

void tab_to(std::int16_t column) {
    // Worked in int: the next stop after column 32767 must not wrap to a negative column.
    int target = column;
    // A negative column asks for the next multiple of 8, counted from screen column 0: from column
    // 5 that is 8, and from column 8 it is 16.
    if (target < 0) target = (console.screen.cursor_column + 8) / 8 * 8;
    if (target >= console.screen.text_rect.right) {
        new_line();
        return;
    }
    set_cursor(console.screen.cursor_row, static_cast<std::int16_t>(target));
}

void write_text(const char* text) {
    if (console.screen.output_mode == mode_dos) {
        // DOS gets the string as it is, so tabs and column sequences are not interpreted in this
        // mode.
        dos_write(text, std::strlen(text));
        return;
    }
    const std::uint8_t attribute = low_byte(console.screen.text_attribute);
    const char* p = text;
    while (*p != '\0') {
        const auto byte = static_cast<std::uint8_t>(*p);
        // The sequence is this byte, a decimal number and one closing character: 0xFF, "20;Hi"
        // moves to column 20, drops the ';' and writes "Hi". Without digits strtol yields 0 and
        // stops right after the marker, so the cursor goes to column 0 and the next character is
        // dropped.
        if (byte == column_sequence_byte) {
            char* digits_end = nullptr;
            const long number = std::strtol(p + 1, &digits_end, 10);
            // The column is a 16-bit word: only the low bits of a longer number count.
            tab_to(static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFF)));
            // One character after the number belongs to the sequence; a sequence cut off
            // by the end of the text ends the walk there.
            if (*digits_end == '\0') return;
            p = digits_end + 1;
            continue;
        }
        if (byte == '\t') {
            tab_to(-1);
        } else if (byte == '\n') {
            new_line();
        } else {
            // The position is taken before advance_cursor changes it, and the transcript gets the
            // character first, so that a wrap's new row is recorded after the character that
            // caused it.
            const std::int16_t row = console.screen.cursor_row,
                               column = console.screen.cursor_column;
            put_cell(row, column, byte, attribute);
            transcript_char(row, column, byte);
            advance_cursor();
        }
        ++p;
    }
}

void console_write(const char* text) {
    write_text(text);
    // DOS output runs on from where DOS left it; placing the BIOS cursor back at the
    // tracked cursor, which DOS output never moves, would make the next output overwrite it.
    if (console.screen.output_mode == mode_dos) return;
    set_cursor(console.screen.cursor_row, console.screen.cursor_column);
}

// A zero character makes an empty string and writes nothing. Outside DOS mode, 0xFF is read as a
// cut-off column sequence and only moves the cursor to column 0.
void console_putc(char ch) {
    const char text[2] = {ch, '\0'};
    console_write(text);
}

void console_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_formatted(console_write, format, args);
    va_end(args);
}

// Only stdout goes through the screen layer; text for other streams leaves the tracked cursor and
// the transcript untouched.
void stream_printf(std::FILE* stream, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (stream == stdout) {
        write_formatted(console_write, format, args);
    } else {
        std::vfprintf(stream, format, args);
    }
    va_end(args);
}

// Positive counts move the text up, negative ones down: -3 becomes function 0x07 with 3 lines. The
// magnitude is an int because 32768, from a count of -32768, does not fit in 16 bits. The cursor
// stays put, so callers adjust their own rows.
void scroll_text(std::int16_t count) {
    const int magnitude = count < 0 ? -static_cast<int>(count) : count;
    bios_scroll(count < 0 ? 0x07 : 0x06, magnitude, console.screen.text_rect, fill_attribute());
}

// Count 0 blanks the area. Only the text area is cleared, so a border around it survives.
void clear_text() {
    bios_scroll(0x06, 0, console.screen.text_rect, fill_attribute());
    set_cursor(console.screen.text_rect.top, console.screen.text_rect.left);
}

// Covers the whole screen whatever the window, in attribute 7 rather than the current colour, and
// leaves the cursor where it was.
void clear_screen() {
    bios_scroll(0x06, 0, console.screen.screen_rect,
                console.screen.output_mode == mode_graphics ? 0 : 7);
}

cursor_shape_value get_cursor_shape() {
    registers regs;
    regs.bx = registers::pair(console.screen.display_page, 0);
    bios_video(0x03, regs);
    return {regs.ch(), regs.cl()};
}

void set_cursor_shape(std::int16_t start, std::int16_t end) {
    registers regs;
    regs.cx = registers::pair(static_cast<unsigned>(start), static_cast<unsigned>(end));
    bios_video(0x01, regs);
}

void hide_cursor() {
    // Bit 5 of the start value, 0x20, is what turns the cursor off.
    set_cursor_shape(0x32, 0);
}

void default_cursor_shape() {
    // Goes by the mode stored in console.screen; the BIOS is not asked again here.
    switch (console.screen.display_mode) {
        case 7:
        case 13:
        case 14:
        case 15:
            set_cursor_shape(12, 13);
            break;
        default:
            set_cursor_shape(6, 7);
            break;
    }
}

// The BIOS keeps a cursor for each page, so this reads the one of the stored display page.
// screen_init passes the tracked cursor itself as the two references.
void hardware_cursor(std::int16_t& row, std::int16_t& column) {
    registers regs;
    regs.bx = registers::pair(console.screen.display_page, 0);
    bios_video(0x03, regs);
    row = regs.dh();
    column = regs.dl();
}

void select_page(std::int16_t page) {
    // Stored before the call because AL is taken from it. Direct output follows the change by
    // itself, as direct_cell_offset reads the page start at every access.
    console.screen.display_page = low_byte(page);
    registers regs;
    regs.ax = registers::pair(0, console.screen.display_page);
    bios_video(0x05, regs);
}

// Asks the BIOS instead of returning the stored page, and does not update the stored one.
std::int16_t active_page() {
    registers regs;
    bios_video(0x0F, regs);
    return regs.bh();
}

// Window and text area get the same edge, so a border's inset on that side is gone until
// draw_border runs again. A bottom of 20 is stored as 21, and get_window_edge returns 20.
void set_window_edge(window_edge edge, std::int16_t value) {
    // Bottom and right are kept exclusive, so the inclusive last row or column set here
    // is stored one further on.
    const auto exclusive = static_cast<std::int16_t>(value + 1);
    switch (edge) {
        case window_edge::top:
            console.screen.window_rect.top = console.screen.text_rect.top = value;
            break;
        case window_edge::left:
            console.screen.window_rect.left = console.screen.text_rect.left = value;
            break;
        case window_edge::bottom:
            console.screen.window_rect.bottom = console.screen.text_rect.bottom = exclusive;
            break;
        case window_edge::right:
            console.screen.window_rect.right = console.screen.text_rect.right = exclusive;
            break;
    }
    // The tracked cursor may now lie outside the text area. Only that one is moved; the hardware
    // cursor follows at the next set_cursor.
    clamp_cursor();
}

std::int16_t get_window_edge(window_edge edge) {
    // Read from the window and not from text_rect, so a drawn border does not change the answer.
    const rect& w = console.screen.window_rect;
    switch (edge) {
        case window_edge::top:
            return w.top;
        case window_edge::left:
            return w.left;
        case window_edge::bottom:
            return static_cast<std::int16_t>(w.bottom - 1);
        case window_edge::right:
            return static_cast<std::int16_t>(w.right - 1);
    }
    return 0;
}

void clamp_cursor() {
    const rect& t = console.screen.text_rect;
    if (console.screen.cursor_row < t.top) console.screen.cursor_row = t.top;
    if (console.screen.cursor_column < t.left) console.screen.cursor_column = t.left;
    // Tested after the top and left edges, so in an area without rows or columns the bottom and
    // right limits win: top 5 and bottom 5 leave the cursor on row 4.
    if (console.screen.cursor_row >= t.bottom)
        console.screen.cursor_row = static_cast<std::int16_t>(t.bottom - 1);
    if (console.screen.cursor_column >= t.right) {
        console.screen.cursor_column = static_cast<std::int16_t>(t.right - 1);
    }
}

void draw_border() {
    const rect& w = console.screen.window_rect;
    // Always derived from the window, so drawing the border twice insets only once.
    console.screen.text_rect =
        rect{static_cast<std::int16_t>(w.top + 1), static_cast<std::int16_t>(w.left + 1),
             static_cast<std::int16_t>(w.bottom - 1), static_cast<std::int16_t>(w.right - 1)};
    // A cursor that stood on the frame moves inside it, so the next text does not overwrite the
    // border.
    clamp_cursor();
    const rect& t = console.screen.text_rect;
    const std::int16_t attribute = low_byte(console.screen.text_attribute);
    const auto last_row = static_cast<std::int16_t>(w.bottom - 1);
    const auto last_column = static_cast<std::int16_t>(w.right - 1);
    // Corners and lines are box-drawing characters of code page 437. A window of 0, 0, 25, 80 has
    // its corners at rows 0 and 24 and columns 0 and 79, with text in rows 1 to 23 and columns 1
    // to 78.
    put_cell(w.top, w.left, 0xDA, attribute);
    put_cell(w.top, last_column, 0xBF, attribute);
    put_cell(last_row, w.left, 0xC0, attribute);
    put_cell(last_row, last_column, 0xD9, attribute);
    // The text area's bounds leave out the corners just drawn, and a window too small to have an
    // inside draws no cells here.
    for (int column = t.left; column < t.right; ++column) {
        put_cell(w.top, static_cast<std::int16_t>(column), 0xC4, attribute);
        put_cell(last_row, static_cast<std::int16_t>(column), 0xC4, attribute);
    }
    for (int row = t.top; row < t.bottom; ++row) {
        put_cell(static_cast<std::int16_t>(row), w.left, 0xB3, attribute);
        put_cell(static_cast<std::int16_t>(row), last_column, 0xB3, attribute);
    }
}

}  // namespace morvenix
