// The BIOS: video (INT 10h), keyboard (INT 16h), the timer and keyboard hardware
// interrupts (08h, 09h) and the quiet defaults behind the other vectors programs hook.
#include <array>
#include <cstring>

#include "platform/machine.h"

namespace morvenix {

namespace {

constexpr std::uint16_t midnight_flag = 0x70;
constexpr std::uint16_t page_cells = video_page_size / 2;

std::uint8_t* bda() {
    return memory_image() + linear_address(bios_data_segment, 0);
}

std::uint8_t page_of(std::uint8_t requested) {
    return static_cast<std::uint8_t>(requested & (video_pages - 1));
}

std::uint8_t active_page() {
    return page_of(bda()[bda::active_page]);
}

struct cursor_position {
    std::uint8_t row, column;
};

cursor_position cursor_of(std::uint8_t page) {
    const std::uint8_t* at = bda() + bda::cursor_positions + 2 * page;
    return {at[1], at[0]};
}

void move_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
    std::uint8_t* at = bda() + bda::cursor_positions + 2 * page;
    at[0] = column;
    at[1] = row;
}

// Offsets stay 16-bit inside segment B800h, so no cell address leaves the image.
std::uint16_t cell_offset(std::uint8_t page, unsigned row, unsigned column) {
    return static_cast<std::uint16_t>(page * video_page_size + (row * text_columns + column) * 2);
}

std::uint8_t* cell(std::uint8_t page, unsigned row, unsigned column) {
    return memory_image() + linear_address(colour_text_segment, cell_offset(page, row, column));
}

// Scrolls rows top..bottom, columns left..right (inclusive) of a page; lines 0, or as many
// as the window is high, blank it.
void scroll_window(std::uint8_t page, bool up, unsigned lines, unsigned top, unsigned left,
                   unsigned bottom, unsigned right, std::uint8_t fill) {
    if (bottom >= text_rows) bottom = text_rows - 1;
    if (right >= text_columns) right = text_columns - 1;
    if (top > bottom || left > right) return;
    const unsigned height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;
    if (platform.forward_text && page == active_page()) {
        const int signed_lines = up ? static_cast<int>(lines) : -static_cast<int>(lines);
        const auto moved = static_cast<std::int16_t>(lines == height ? 0 : signed_lines);
        platform.host->bios_scroll(static_cast<std::uint8_t>(top), static_cast<std::uint8_t>(left),
                                   static_cast<std::uint8_t>(bottom),
                                   static_cast<std::uint8_t>(right), moved);
    }
    const std::size_t bytes = (right - left + 1) * 2;
    for (unsigned i = 0; i + lines < height; ++i) {
        const unsigned to = up ? top + i : bottom - i;
        const unsigned from = up ? to + lines : to - lines;
        std::memmove(cell(page, to, left), cell(page, from, left), bytes);
    }
    for (unsigned i = 0; i < lines; ++i) {
        const unsigned row = up ? bottom - i : top + i;
        std::uint8_t* at = cell(page, row, left);
        for (unsigned c = left; c <= right; ++c, at += 2) {
            at[0] = ' ';
            at[1] = fill;
        }
    }
}

// The teletype writes in the cell's own attribute; `colour` is what a graphics mode draws
// the character in.
void teletype_on(std::uint8_t page, std::uint8_t ch, std::uint8_t colour) {
    auto [row, column] = cursor_of(page);
    switch (ch) {
        case 7:
            ring_bell();
            return;
        case 8:
            if (column > 0) --column;
            break;
        case 10:
            ++row;
            break;
        case 13:
            column = 0;
            break;
        default:
            if (row < text_rows && column < text_columns) {
                *cell(page, row, column) = ch;
                if (platform.forward_text && page == active_page())
                    platform.host->bios_character(row, column, ch, colour);
            }
            if (++column >= text_columns) {
                column = 0;
                ++row;
            }
            break;
    }
    if (row >= text_rows) {
        const std::uint8_t fill = cell(page, text_rows - 1, 0)[1];
        scroll_window(page, true, 1, 0, 0, text_rows - 1, text_columns - 1, fill);
        row = text_rows - 1;
    }
    move_cursor(page, row, column);
}

void video_service(registers& regs) {
    switch (regs.ah()) {
        case 0x01:
            bda()[bda::cursor_shape] = regs.cl();
            bda()[bda::cursor_shape + 1] = regs.ch();
            return;
        case 0x02:
            move_cursor(page_of(regs.bh()), regs.dh(), regs.dl());
            return;
        case 0x03: {
            const auto [row, column] = cursor_of(page_of(regs.bh()));
            regs.dx = registers::pair(row, column);
            regs.cx = registers::pair(bda()[bda::cursor_shape + 1], bda()[bda::cursor_shape]);
            return;
        }
        case 0x05:
            if (regs.al() >= video_pages) return;
            bda()[bda::active_page] = regs.al();
            poke_word(bios_data_segment, bda::page_start,
                      static_cast<std::uint16_t>(regs.al() * video_page_size));
            return;
        case 0x06:
        case 0x07:
            scroll_window(active_page(), regs.ah() == 0x06, regs.al(), regs.ch(), regs.cl(),
                          regs.dh(), regs.dl(), regs.bh());
            return;
        case 0x08: {
            const std::uint8_t page = page_of(regs.bh());
            const auto [row, column] = cursor_of(page);
            const std::uint8_t* at = cell(page, row, column);
            regs.ax = registers::pair(at[1], at[0]);
            return;
        }
        case 0x09:
        case 0x0A: {
            const std::uint8_t page = page_of(regs.bh());
            const auto [row, column] = cursor_of(page);
            // The run goes on along the rows but never past the end of its page.
            const unsigned first = unsigned{row} * text_columns + column;
            unsigned count = regs.cx;
            if (first >= page_cells) return;
            if (count > page_cells - first) count = page_cells - first;
            const bool with_attribute = regs.ah() == 0x09;
            for (unsigned i = 0; i < count; ++i) {
                std::uint8_t* at = cell(page, 0, first + i);
                at[0] = regs.al();
                if (with_attribute) at[1] = regs.bl();
            }
            if (platform.forward_text && page == active_page())
                for (unsigned i = 0; i < count; ++i)
                    platform.host->bios_character(
                        static_cast<std::uint8_t>((first + i) / text_columns),
                        static_cast<std::uint8_t>((first + i) % text_columns), regs.al(),
                        regs.bl());
            return;
        }
        case 0x0E:
            teletype_on(page_of(regs.bh()), regs.al(), regs.bl());
            return;
        case 0x0F:
            regs.ax = registers::pair(bda()[bda::columns], bda()[bda::video_mode]);
            regs.bx = registers::pair(bda()[bda::active_page], regs.bl());
            return;
        default:
            return;
    }
}

std::uint16_t ring_peek() {
    return peek_word(bios_data_segment, peek_word(bios_data_segment, bda::key_head));
}

bool in_ring(std::uint16_t pointer) {
    return pointer >= bda::key_ring && pointer < bda::key_ring_end &&
           (pointer - bda::key_ring) % 2 == 0;
}

// A head or tail poked off the ring's entries would never meet the other, and the same
// stale keys would come round for ever: such a ring is emptied, as a fresh BIOS leaves it.
void repair_ring() {
    const std::uint16_t head = peek_word(bios_data_segment, bda::key_head);
    const std::uint16_t tail = peek_word(bios_data_segment, bda::key_tail);
    if (in_ring(head) && in_ring(tail)) return;
    poke_word(bios_data_segment, bda::key_head, bda::key_ring);
    poke_word(bios_data_segment, bda::key_tail, bda::key_ring);
}

void wait_for_key(registers& regs) {
    repair_ring();
    for (;;) {
        if (!ring_empty()) {
            regs.ax = ring_take();
            return;
        }
        switch (platform.backend->await_key()) {
            case key_wait_result::again:
                continue;
            case key_wait_result::interrupted:
                // A Break ended the wait: it arrives as its key.
                regs.ax = key_code::ctrl_c;
                return;
            case key_wait_result::input_ended:
                end_of_input();
                regs.ax = key_code::enter;
                return;
        }
    }
}

void keyboard_service(registers& regs) {
    switch (regs.ah()) {
        case 0x00:
        case 0x10:
            wait_for_key(regs);
            return;
        case 0x01:
        case 0x11:
            repair_ring();
            if (ring_empty()) platform.backend->poll_key();
            regs.zero = ring_empty();
            if (!regs.zero) regs.ax = ring_peek();
            return;
        case 0x02:
        case 0x12:
            regs.ax = registers::pair(regs.ah(), bda()[bda::shift_state]);
            return;
        default:
            return;
    }
}

// The BIOS ends its own interrupt at the controller, so a handler chained after it no
// longer sees the bit.
void end_of_interrupt(std::uint8_t bit) {
    platform.pic_in_service = static_cast<std::uint8_t>(platform.pic_in_service & ~bit);
}

void timer_tick(registers&) {
    std::uint32_t ticks = (std::uint32_t{peek_word(bios_data_segment, bda::tick_count + 2)} << 16) |
                          peek_word(bios_data_segment, bda::tick_count);
    if (++ticks >= midnight_ticks) {
        ticks = 0;
        bda()[midnight_flag] = 1;
    }
    poke_word(bios_data_segment, bda::tick_count, static_cast<std::uint16_t>(ticks));
    poke_word(bios_data_segment, bda::tick_count + 2, static_cast<std::uint16_t>(ticks >> 16));
    end_of_interrupt(0x01);
}

// Keys dropped closer together than this are one burst, with one beep: a key held down (or
// a flood of them) against a full ring does not ring the bell for every key.
constexpr std::int64_t dropped_burst_gap_ms = 250;

void drop_key_with_beep() {
    const std::int64_t now = steady_ms();
    const bool same_burst =
        platform.keys_dropped && now - platform.last_drop_ms < dropped_burst_gap_ms;
    platform.keys_dropped = true;
    platform.last_drop_ms = now;
    if (!same_burst) ring_bell();
}

void keyboard_hardware(registers&) {
    repair_ring();
    if (platform.key_pending) {
        platform.key_pending = false;
        bda()[bda::shift_state] = platform.pending_key.shift;
        if (platform.pending_key.code != 0 && !ring_put(platform.pending_key.code))
            drop_key_with_beep();
    }
    end_of_interrupt(0x02);
}

void print_screen(registers&) {}
void ignore_break(registers&) {}
void dos_idle(registers&) {}

void disk_service(registers& regs) {
    // No drives: a reset succeeds, everything else reports a bad command.
    regs.carry = regs.ah() != 0;
    regs.ax = registers::pair(regs.carry ? 0x01 : 0x00, regs.al());
}

void control_c(registers&) {
    break_watch.interrupt_request = 1;
}

void critical_error(registers& regs) {
    regs.ax = registers::pair(regs.ah(), 3);  // fail the call
}

struct vector_row {
    std::uint8_t vector;
    interrupt_handler handler;
};
// Everything a program or a resident hook may find in the table at start.
constexpr auto bios_vectors = std::to_array<vector_row>({
    {0x05, print_screen},
    {0x08, timer_tick},
    {0x09, keyboard_hardware},
    {0x10, video_service},
    {0x13, disk_service},
    {0x16, keyboard_service},
    {0x1B, ignore_break},
    {0x23, control_c},
    {0x24, critical_error},
    {0x28, dos_idle},
});

}  // namespace

bool ring_put(std::uint16_t code) {
    if (!ring_has_room()) return false;
    const std::uint16_t tail = peek_word(bios_data_segment, bda::key_tail);
    poke_word(bios_data_segment, tail, code);
    std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
    if (next >= bda::key_ring_end) next = bda::key_ring;
    poke_word(bios_data_segment, bda::key_tail, next);
    return true;
}

std::uint16_t ring_take() {
    const std::uint16_t head = peek_word(bios_data_segment, bda::key_head);
    const std::uint16_t code = peek_word(bios_data_segment, head);
    std::uint16_t next = static_cast<std::uint16_t>(head + 2);
    // A head poked out of the ring comes back to its start instead of wandering.
    if (next >= bda::key_ring_end || next < bda::key_ring) next = bda::key_ring;
    poke_word(bios_data_segment, bda::key_head, next);
    return code;
}

void teletype(std::uint8_t ch) {
    const std::uint8_t page = active_page();
    const auto [row, column] = cursor_of(page);
    const std::uint8_t attribute =
        row < text_rows && column < text_columns ? cell(page, row, column)[1] : blank_attribute;
    teletype_on(page, ch, attribute);
}

std::uint16_t bios_read_key() {
    registers regs;
    wait_for_key(regs);
    return regs.ax;
}

void dos_console_text(const char* data, std::size_t size) {
    constexpr std::uint8_t tab_width = 8;
    for (std::size_t i = 0; i < size; ++i) {
        const auto ch = static_cast<std::uint8_t>(data[i]);
        if (ch == '\t') {
            // DOS expands a tab on the console into blanks up to the next multiple of 8.
            do {
                teletype(' ');
            } while (cursor_of(active_page()).column % tab_width != 0);
            continue;
        }
        // Console output ends lines as DOS text mode does, with CR LF.
        if (ch == '\n') teletype('\r');
        teletype(ch);
    }
}

void install_bios_handlers() {
    for (const vector_row& row : bios_vectors)
        set_vector(row.vector, register_handler(row.handler));
}

}  // namespace morvenix
