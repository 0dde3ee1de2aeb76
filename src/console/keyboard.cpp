// The keyboard through the BIOS, the console line editor, the Ctrl-C poll, and the speaker.
#include "console/keyboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/host.h"
#include "console/screen.h"
#include "platform/platform.h"

namespace morvenix {

namespace {

constexpr std::uint8_t keyboard_interrupt = 0x16;
constexpr std::int32_t day_ms = 86'400'000;
constexpr int ring_entries = 16;

// Refused keys that come closer together than this are one burst of typing, with one beep.
constexpr std::int32_t refusal_burst_gap_ms = 250;

// The line editor's last refusal, to tell a new burst from the rest of one.
struct refusal_state {
    bool any = false;
    std::int32_t last_ms = 0;
};
refusal_state refusal;

std::int32_t elapsed_since(std::int32_t now, std::int32_t then) {
    const std::int32_t elapsed = now - then;
    return elapsed < 0 ? elapsed + day_ms : elapsed;
}

// A SIGINT counts as a Ctrl-C typed at that moment.
void check_interrupt_request() {
    if (take_interrupt_request()) report_break();
}

// The cell before the cursor: from the text area's left edge back to the last column of
// the row above, except on the top row, where the cursor stays put.
void step_back_and_blank() {
    const rect& t = console.screen.text_rect;
    if (console.screen.cursor_column == t.left) {
        if (console.screen.cursor_row > t.top) {
            console.screen.cursor_row = static_cast<std::int16_t>(console.screen.cursor_row - 1);
            console.screen.cursor_column = t.right;
        } else {
            console.screen.cursor_column =
                static_cast<std::int16_t>(console.screen.cursor_column + 1);
        }
    }
    console.screen.cursor_column = static_cast<std::int16_t>(console.screen.cursor_column - 1);
    put_cell(console.screen.cursor_row, console.screen.cursor_column, ' ',
             static_cast<std::int16_t>(console.screen.text_attribute & 0xFF));
}

void read_dos_line(char* buffer, std::int16_t limit) {
    const std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    const std::size_t count = dos_read_line(buffer, room);
    // Nothing at all means standard input has ended (a line always brings its line feed);
    // reading empty lines from it for ever would hang the command loop.
    if (count == 0 && room > 0) {
        check_interrupt_request();  // or a Ctrl-C ended the read
        the_host().machine.input_ended();
        std::exit(0);
    }
    buffer[count < room ? count : room] = '\0';
}

}  // namespace

void report_break() {
    flush_keyboard();
    report_error(error_break);
}

// The warning beep of a refused key, once for a burst: a paste far past the limit is
// refused at once rather than at 80 ms a key, and keys typed meanwhile (a Ctrl-C among
// them) are not held up. A beep while keys wait does not wait out its length.
void refuse_key() {
    if (!platform_speaker_heard()) return;
    const std::int32_t now = host_clock_ms();
    const bool same_burst =
        refusal.any && elapsed_since(now, refusal.last_ms) < refusal_burst_gap_ms;
    refusal = {true, now};
    if (same_burst) return;
    if (key_waiting())
        tone(360, 0);
    else
        warning_beep();
}

std::uint16_t read_key() {
    set_cursor(console.screen.cursor_row, console.screen.cursor_column);
    registers regs;
    regs.ax = 0x0000;
    interrupt(keyboard_interrupt, regs);
    // No key at all means the vector leads nowhere that reads the keyboard (a program poked
    // it): the BIOS's own service reads it instead, so the end of input and Break still come.
    const std::uint16_t key = regs.ax != 0 ? regs.ax : bios_read_key();
    // A Break that ended the wait (a SIGINT, the graphics window closed) stops the program;
    // the Ctrl-C the wait ended with is no key of its.
    check_interrupt_request();
    return key;
}

bool key_waiting() {
    // Function 01h rather than a head and tail compare: the stream backend moves its next
    // input byte into the ring only when asked this way.
    registers regs;
    regs.ax = 0x0100;
    regs.zero = true;  // a vector that leads nowhere reports no key
    interrupt(keyboard_interrupt, regs);
    return !regs.zero;
}

void flush_keyboard() {
    poke_word(bios_data_segment, bda::key_head, peek_word(bios_data_segment, bda::key_tail));
}

bool take_typed_break() {
    const std::uint8_t* bda_bytes = memory_image() + linear_address(bios_data_segment, 0);
    std::uint8_t entry = bda_bytes[bda::key_head];
    const std::uint8_t tail = bda_bytes[bda::key_tail];
    // At most one lap of the ring: a head or tail poked out of step must not loop for ever.
    for (int i = 0; i < ring_entries && entry != tail; ++i) {
        if (bda_bytes[entry] == key_char::ctrl_c) {
            flush_keyboard();
            return true;
        }
        entry = static_cast<std::uint8_t>(entry + 2);
        if (entry >= bda::key_ring_end) entry = static_cast<std::uint8_t>(bda::key_ring);
    }
    return false;
}

void look_for_break() {
    poll_events();
    check_interrupt_request();
    if (take_typed_break()) report_error(error_break);
}

void read_console_line(char* buffer, std::int16_t limit) {
    if (console.screen.output_mode == mode_dos) {
        check_interrupt_request();
        read_dos_line(buffer, limit);
        // Ctrl-C while DOS reads the line ends the read through DOS's break handler;
        // the Break belongs to this line, not to whatever runs next.
        check_interrupt_request();
        return;
    }
    // A script whose output is a stream shows only what its program prints.
    const bool echo = the_host().echo_typing();
    std::int16_t stored = 0;
    for (;;) {
        check_interrupt_request();
        const auto ch = static_cast<char>(read_key() & 0xFF);
        check_interrupt_request();
        switch (ch) {
            case key_char::backspace:
                if (stored == 0) {
                    refuse_key();
                    break;
                }
                --stored;
                if (echo) step_back_and_blank();
                break;
            case key_char::escape:
                for (; stored > 0; --stored)
                    if (echo) step_back_and_blank();
                break;
            case key_char::enter:
            case key_char::ctrl_j:
                buffer[stored] = '\n';
                buffer[stored + 1] = '\0';
                if (echo) new_line();
                return;
            case key_char::ctrl_c:
                report_break();
            case '\0':
                refuse_key();
                break;
            default: {
                if (stored >= limit) {
                    refuse_key();
                    break;
                }
                buffer[stored++] = ch;
                if (!echo) break;
                const std::int16_t row = console.screen.cursor_row,
                                   column = console.screen.cursor_column;
                put_cell(row, column, static_cast<std::uint8_t>(ch),
                         static_cast<std::int16_t>(console.screen.text_attribute & 0xFF));
                transcript_char(row, column, static_cast<std::uint8_t>(ch));
                advance_cursor();
                break;
            }
        }
    }
}

char* stream_gets(char* buffer, std::int16_t size, std::FILE* stream) {
    if (stream == stdin) {
        read_console_line(buffer, size);
        return buffer;
    }
    if (size < 1) return nullptr;
    if (std::fgets(buffer, size, stream) == nullptr) return nullptr;
    // Files are read as DOS text mode reads them: CR LF arrives as LF.
    const std::size_t length = std::strlen(buffer);
    if (length >= 2 && buffer[length - 1] == '\n' && buffer[length - 2] == '\r') {
        buffer[length - 2] = '\n';
        buffer[length - 1] = '\0';
    } else if (length >= 1 && buffer[length - 1] == '\r') {
        // The piece ended between CR and LF: the LF still belongs to this line.
        const int next = std::getc(stream);
        if (next == '\n') {
            buffer[length - 1] = '\n';
        } else if (next != EOF) {
            std::ungetc(next, stream);
        }
    }
    return buffer;
}

namespace {

// The speaker goes quiet again however the tone ends, a Break during its wait included.
class speaker_on {
public:
    speaker_on() { port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) | 3)); }
    ~speaker_on() { speaker_off(); }
    speaker_on(const speaker_on&) = delete;
    speaker_on& operator=(const speaker_on&) = delete;
};

}  // namespace

void tone(std::int16_t frequency, std::int16_t duration) {
    if (frequency < 1) {
        delay_ms(duration);
        return;
    }
    // Frequencies below 19 Hz overflow 16 bits; the timer takes the low bits as they are.
    const auto divisor = static_cast<std::uint16_t>(timer_clock_hz / frequency);
    port_out(0x43, 0xB6);
    port_out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
    const speaker_on sounding;
    delay_ms(duration);
}

void speaker_off() {
    port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) & 0xFC));
}

void program_beep() {
    // A program's beep is worth its time wherever an audio device plays it, in a transcript
    // too; the line editor's stays silent there.
    if (platform_speaker_heard() || platform_speaker_plays()) tone(360, 80);
}

void warning_beep() {
    // Nobody hears a transcript: the beep there is silent and takes no time, so that a long
    // piped line the editor refuses in part is still read at once.
    if (!platform_speaker_heard()) return;
    tone(360, 80);
}

void delay_ms(std::int16_t ms) {
    const std::int32_t start = clock_ms();
    const std::int32_t host_start = host_clock_ms();
    // The clock counts from midnight; a wait across it sees the clock start again at 0.
    const auto since = [](std::int32_t now, std::int32_t then) {
        const std::int32_t elapsed = now - then;
        return elapsed < 0 ? elapsed + day_ms : elapsed;
    };
    // Waiting for events rather than spinning lets the terminal keep drawing meanwhile. The
    // host's clock bounds the wait too: a program can stop the DOS clock (by poking its
    // vector), never the host's. Break ends the wait within one short step.
    constexpr std::int32_t step_ms = 50;
    for (std::int32_t elapsed = 0; elapsed < ms;) {
        wait_events(static_cast<int>(std::min(ms - elapsed, step_ms)));
        break_check();
        elapsed = std::max(since(clock_ms(), start), since(host_clock_ms(), host_start));
    }
}

std::int32_t clock_ms() {
    registers regs;
    regs.ax = dos_ax(dos_function::get_time);
    interrupt(dos_interrupt, regs);
    return regs.ch() * 3'600'000 + regs.cl() * 60'000 + regs.dh() * 1'000 + regs.dl() * 10;
}

}  // namespace morvenix
