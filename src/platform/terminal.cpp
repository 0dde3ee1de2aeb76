// The terminal backend: raw mode, the visible video page drawn by difference with
// ECMA-48 sequences, and terminal input turned into keyboard events.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/machine.h"

namespace morvenix {

namespace {

constexpr std::int64_t redraw_interval_ms = 16;
// A lone ESC is the Esc key when nothing follows it this soon.
constexpr std::int64_t escape_timeout_ms = 50;
// How long leaving waits for the terminal's answer to the query sent at start.
constexpr std::int64_t reply_wait_ms = 100;

// Alternate screen, then (on that screen) xterm's modifyOtherKeys, so that Ctrl and
// Ctrl+Shift combinations come apart.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[>4;2m\x1b[0m\x1b[2J";
// Asked once: the kitty keyboard protocol's flags, then the primary device attributes,
// which every terminal answers, so that an answer to the first says the protocol is there.
constexpr char keyboard_query[] = "\x1b[?u\x1b[c";
// Where the protocol is there: keys disambiguated (1), press, repeat and release told
// apart (2), and every key as an escape code (8), so that Shift, Ctrl and Alt come as keys
// of their own and the shift state follows them exactly.
constexpr char kitty_push[] = "\x1b[>11u";
// The keyboard modes alone, for a command that reads the terminal on our screen.
constexpr char keyboard_enhanced[] = "\x1b[>4;2m";
constexpr char keyboard_plain[] = "\x1b[<u\x1b[>4m";
constexpr char leave_sequence[] = "\x1b[<u\x1b[>4m\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";

void write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The end of an answer to the device attributes query (ESC [ ? params c), fed a byte at a
// time as the bytes come.
class attributes_answer {
public:
    bool ends_with(unsigned char c) {
        if (c == 0x1B) {
            m_state = 1;
            return false;
        }
        switch (m_state) {
            case 1:
                m_state = c == '[' ? 2 : 0;
                return false;
            case 2:
                m_state = c == '?' ? 3 : 0;
                return false;
            case 3:
                if ((c >= '0' && c <= '9') || c == ';') return false;
                m_state = 0;
                return c == 'c';
            default:
                return false;
        }
    }

private:
    int m_state = 0;
};

std::int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// The answer to the query sent at start may still be on its way; it is waited for (briefly,
// and while the terminal is still raw, so that it is not echoed) and read, so that it reaches
// neither a command nor the user's shell. Keys read meanwhile stay pending when `keep`.
// Without `keep`, safe inside a signal handler: only poll, read and clock_gettime.
void take_awaited_reply(bool keep) {
    terminal_state& t = platform.terminal;
    if (platform.reply_awaited == 0) return;
    attributes_answer answer;
    // It may be read already, behind keys that the full ring holds back.
    for (std::size_t i = 0; i < t.pending_size; ++i)
        if (answer.ends_with(t.pending[i])) return;
    const std::int64_t deadline = monotonic_ms() + reply_wait_ms;
    for (std::int64_t left = reply_wait_ms; left > 0; left = deadline - monotonic_ms()) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        unsigned char bytes[256];
        const std::size_t room = keep ? t.pending.size() - t.pending_size : sizeof bytes;
        if (room == 0) return;
        const ssize_t got = read(STDIN_FILENO, bytes, std::min(room, sizeof bytes));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        bool ended = false;
        for (ssize_t i = 0; i < got; ++i) ended = answer.ends_with(bytes[i]) || ended;
        if (keep) {
            if (t.pending_size == 0) t.pending_since_ms = steady_ms();
            std::copy(bytes, bytes + got,
                      t.pending.begin() + static_cast<std::ptrdiff_t>(t.pending_size));
            t.pending_size += static_cast<std::size_t>(got);
        }
        if (ended) {
            platform.reply_awaited = 0;
            return;
        }
    }
}

// Safe inside a signal handler: only write, poll, read, tcflush and tcsetattr.
void restore_terminal_now(screen_leaving why) {
    if (!platform.terminal.raw) return;
    write_all(leave_sequence, sizeof leave_sequence - 1);
    const bool at_exit = why == screen_leaving::at_exit;
    take_awaited_reply(!at_exit);
    // What is still unread was typed to the interpreter, raw and unseen; it must not become
    // the shell's next command line.
    if (at_exit) tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &platform.terminal.saved);
}

void set_raw_mode() {
    termios raw = platform.terminal.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void forget_shown() {
    terminal_state& t = platform.terminal;
    t.shown_valid = false;
    t.shown_attribute = -1;
    t.cursor_row = -1;
    t.cursor_column = -1;
    t.shown_cursor_visible = -1;
    t.shown_cursor_style = -1;
}

void read_size() {
    terminal_state& t = platform.terminal;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        t.rows = size.ws_row;
        t.columns = size.ws_col;
    } else {
        t.rows = text_rows;
        t.columns = text_columns;
    }
}

void on_fatal_signal(int signal_number) {
    restore_terminal_now(screen_leaving::at_exit);
    // Best effort for the program's files: a flush that hangs on a lock the fault left held
    // is ended by the alarm, whose own handler would only ask for an end.
    std::signal(SIGALRM, SIG_DFL);
    alarm(1);
    std::fflush(nullptr);
    // The handler was reset on entry, so this ends the process the way the signal would.
    raise(signal_number);
}

void on_stop_signal(int) {
    restore_terminal_now(screen_leaving::at_exit);
    raise(SIGSTOP);
    platform.resumed = 1;
}

// Whoever stopped the process may have changed the terminal meanwhile.
void on_continue(int) {
    platform.resumed = 1;
}

void on_window_change(int) {
    platform.window_changed = 1;
}

void append_decimal(std::string& out, int n) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && count < 11);
    while (count > 0) out += digits[--count];
}

void move_to(std::string& out, int row, int column) {
    out += "\x1b[";
    append_decimal(out, row + 1);
    out += ';';
    append_decimal(out, column + 1);
    out += 'H';
}

// Hands decoded keys to the keyboard while the ring has room; what does not fit waits in
// the buffer, as it would in a keyboard controller, instead of being lost. Each key leaves
// the buffer before it is delivered, because a handler on INT 09h may pump events itself.
void drop_pending(std::size_t used) {
    terminal_state& t = platform.terminal;
    std::copy(t.pending.begin() + static_cast<std::ptrdiff_t>(used),
              t.pending.begin() + static_cast<std::ptrdiff_t>(t.pending_size), t.pending.begin());
    t.pending_size -= used;
}

// With the ring full, keys wait here; a Ctrl-C among them must still break the program
// that is not reading them. It goes as a SIGINT would, with the keys typed before it.
void take_waiting_break(bool timed_out) {
    terminal_state& t = platform.terminal;
    std::size_t offset = 0;
    while (offset < t.pending_size) {
        const decode_result r =
            decode_terminal_input(t.pending.data() + offset, t.pending_size - offset, timed_out);
        if (r.consumed <= 0) return;
        offset += static_cast<std::size_t>(r.consumed);
        if ((r.key.code & 0xFF) == key_char::ctrl_c) {
            drop_pending(offset);
            break_watch.interrupt_request = 1;
            return;
        }
    }
}

void push_kitty_flags() {
    if (platform.terminal.kitty) write_all(kitty_push, sizeof kitty_push - 1);
}

// Kitty names Shift in a key's modifiers without its side; the side is the one held,
// as the last Shift key events left the shift state.
key_event with_shift_sides(key_event key) {
    constexpr std::uint8_t sides = shift_bit::left_shift | shift_bit::right_shift;
    const std::uint8_t held = peek_byte(bios_data_segment, bda::shift_state) & sides;
    auto state = static_cast<std::uint8_t>(key.shift & ~sides);
    switch (key.make) {
        case 0x2A:
            state |= held | shift_bit::left_shift;
            break;
        case 0xAA:
            state |= held & static_cast<std::uint8_t>(~shift_bit::left_shift);
            break;
        case 0x36:
            state |= held | shift_bit::right_shift;
            break;
        case 0xB6:
            state |= held & static_cast<std::uint8_t>(~shift_bit::right_shift);
            break;
        default:
            if (key.shift & sides) state |= held != 0 ? held : shift_bit::left_shift;
            break;
    }
    key.shift = state;
    return key;
}

void decode_pending(std::int64_t now) {
    terminal_state& t = platform.terminal;
    const bool timed_out = now - t.pending_since_ms >= escape_timeout_ms;
    while (t.pending_size > 0 && ring_has_room()) {
        const decode_result r = decode_terminal_input(t.pending.data(), t.pending_size, timed_out);
        if (r.consumed <= 0) break;
        drop_pending(static_cast<std::size_t>(r.consumed));
        if (r.report == terminal_report::device_attributes) platform.reply_awaited = 0;
        if (r.report == terminal_report::keyboard_flags && !t.kitty) {
            t.kitty = true;
            push_kitty_flags();
        }
        if (r.key.code != 0 || r.key.shift != 0 || r.key.make != 0)
            deliver_key(t.kitty ? with_shift_sides(r.key) : r.key);
    }
    if (t.pending_size > 0 && !ring_has_room()) take_waiting_break(timed_out);
}

void read_available(std::int64_t now) {
    terminal_state& t = platform.terminal;
    if (t.input_closed || t.pending_size >= t.pending.size()) return;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return;
    const ssize_t got =
        read(STDIN_FILENO, t.pending.data() + t.pending_size, t.pending.size() - t.pending_size);
    if (got > 0) {
        t.pending_size += static_cast<std::size_t>(got);
        t.pending_since_ms = now;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        t.input_closed = true;
    }
}

void take_signals() {
    terminal_state& t = platform.terminal;
    if (platform.resumed != 0) {
        platform.resumed = 0;
        if (t.raw) {
            set_raw_mode();
            write_all(enter_sequence, sizeof enter_sequence - 1);
            push_kitty_flags();
            forget_shown();
        }
    }
    if (platform.window_changed != 0) {
        platform.window_changed = 0;
        read_size();
        forget_shown();
    }
}

int cursor_style() {
    const std::uint8_t start = peek_byte(bios_data_segment, bda::cursor_shape + 1) & 0x1F;
    const std::uint8_t end = peek_byte(bios_data_segment, bda::cursor_shape) & 0x1F;
    // A shape in the lower part of the cell is an underline; anything taller is a block.
    return start >= 5 && start <= end ? 3 : 1;  // DECSCUSR: blinking underline, blinking block
}

void install_terminal_signals() {
    struct sigaction fatal {};
    fatal.sa_handler = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = static_cast<int>(SA_RESETHAND);
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP})
        sigaction(s, &fatal, nullptr);
    struct sigaction other {};
    sigemptyset(&other.sa_mask);
    other.sa_flags = SA_RESTART;
    other.sa_handler = on_stop_signal;
    sigaction(SIGTSTP, &other, nullptr);
    other.sa_handler = on_continue;
    sigaction(SIGCONT, &other, nullptr);
    other.sa_handler = on_window_change;
    sigaction(SIGWINCH, &other, nullptr);
}

void terminal_enter() {
    terminal_state& t = platform.terminal;
    if (t.raw) return;
    if (tcgetattr(STDIN_FILENO, &t.saved) != 0) return;
    std::fflush(stdout);
    set_raw_mode();
    write_all(enter_sequence, sizeof enter_sequence - 1);
    if (!t.keyboard_queried) {
        t.keyboard_queried = true;
        platform.reply_awaited = 1;
        write_all(keyboard_query, sizeof keyboard_query - 1);
    }
    push_kitty_flags();
    t.raw = true;
    t.out.reserve(1 << 15);
    read_size();
    forget_shown();
}

// At exit; safe inside a signal handler.
void terminal_restore_now() {
    restore_terminal_now(screen_leaving::at_exit);
}

void terminal_leave(screen_leaving why) {
    terminal_state& t = platform.terminal;
    if (!t.raw) return;
    std::fflush(stdout);
    restore_terminal_now(why);
    t.raw = false;
    forget_shown();
}

// The page the terminal shows: the active one, its cells as character and attribute bytes.
std::uint8_t shown_page() {
    return peek_byte(bios_data_segment, bda::active_page) & (video_pages - 1);
}

const std::uint8_t* page_cells(std::uint8_t page) {
    return memory_image() +
           linear_address(colour_text_segment, static_cast<std::uint16_t>(page * video_page_size));
}

// The screen is drawn on the terminal's alternate screen, which leaving takes away; what the
// session showed (a last message above all) stays on the normal screen as plain lines, as a
// PC leaves its screen to the next program.
void terminal_keep_screen_text() {
    const std::uint8_t page = shown_page();
    const std::uint8_t* video = page_cells(page);
    const int cursor_row = peek_byte(
        bios_data_segment, static_cast<std::uint16_t>(bda::cursor_positions + 2 * page + 1));
    const auto blank = [](std::uint8_t ch) { return ch == ' ' || ch == 0; };
    std::string text;
    std::size_t kept = 0;  // the text up to the last row that is not blank
    for (int row = 0; row <= std::min<int>(cursor_row, text_rows - 1); ++row) {
        int end = text_columns;
        while (end > 0 && blank(video[(row * text_columns + end - 1) * 2])) --end;
        char glyph[4];
        for (int column = 0; column < end; ++column)
            text.append(glyph, cp437_to_utf8(video[(row * text_columns + column) * 2], glyph));
        text += '\n';
        if (end > 0) kept = text.size();
    }
    write_all(text.data(), kept);
}

// The first of `shown` of `total` lines that keeps `line` in view, moving as little as
// possible from `first`.
int follow(int first, int line, int shown, int total) {
    if (shown >= total) return 0;
    if (line < first) first = line;
    if (line >= first + shown) first = line - shown + 1;
    return std::clamp(first, 0, total - shown);
}

}  // namespace

void terminal_draw(bool force) {
    terminal_state& t = platform.terminal;
    if (!t.raw) return;
    take_signals();
    t.last_draw_ms = steady_ms();
    if (force) forget_shown();

    const std::uint8_t page = shown_page();
    const std::uint8_t* video = page_cells(page);
    const std::uint8_t* position =
        memory_image() + linear_address(bios_data_segment, bda::cursor_positions) + 2 * page;
    const int rows = std::min<int>(text_rows, t.rows);
    const int columns = std::min<int>(text_columns, t.columns);
    // A terminal smaller than the screen shows the part around the cursor, so that the
    // prompt and the line being typed are always in view.
    const int top = follow(t.view_top, std::min<int>(position[1], text_rows - 1), rows, text_rows);
    // Lines start at the left edge: the view goes back there whenever the cursor allows.
    const int cursor_x = std::min<int>(position[0], text_columns - 1);
    const int left = cursor_x < columns ? 0 : follow(t.view_left, cursor_x, columns, text_columns);
    if (top != t.view_top || left != t.view_left) {
        t.view_top = top;
        t.view_left = left;
        forget_shown();
    }
    t.out.clear();
    if (!t.shown_valid) t.out += "\x1b[0m\x1b[2J";

    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const auto index = static_cast<std::size_t>((row + top) * text_columns + column + left);
            const std::uint8_t ch = video[index * 2];
            const std::uint8_t attribute = video[index * 2 + 1];
            const auto cell = static_cast<std::uint16_t>(ch | (attribute << 8));
            if (t.shown_valid && t.shown[index] == cell) continue;
            if (t.shown_cursor_visible != 0) {
                t.out += "\x1b[?25l";  // no cursor flickering across the screen while drawing
                t.shown_cursor_visible = 0;
            }
            if (t.cursor_row != row || t.cursor_column != column) move_to(t.out, row, column);
            if (t.shown_attribute != attribute) {
                append_sgr(t.out, attribute, t.colours);
                t.shown_attribute = attribute;
            }
            char glyph[4];
            t.out.append(glyph, cp437_to_utf8(ch, glyph));
            t.shown[index] = cell;
            t.cursor_row = row;
            // At the terminal's last column the cursor waits to wrap: its place is unknown.
            t.cursor_column = column + 1 < t.columns ? column + 1 : -1;
        }
    }
    t.shown_valid = true;

    const int cursor_column = position[0] - left;
    const int cursor_row = position[1] - top;
    const bool hidden = (peek_byte(bios_data_segment, bda::cursor_shape + 1) & 0x20) != 0;
    if (!hidden && cursor_row >= 0 && cursor_row < rows && cursor_column >= 0 &&
        cursor_column < columns) {
        if (t.cursor_row != cursor_row || t.cursor_column != cursor_column) {
            move_to(t.out, cursor_row, cursor_column);
            t.cursor_row = cursor_row;
            t.cursor_column = cursor_column;
        }
        const int style = cursor_style();
        if (style != t.shown_cursor_style) {
            t.out += "\x1b[";
            append_decimal(t.out, style);
            t.out += " q";
            t.shown_cursor_style = style;
        }
        if (t.shown_cursor_visible != 1) {
            t.out += "\x1b[?25h";
            t.shown_cursor_visible = 1;
        }
    } else if (t.shown_cursor_visible != 0) {
        t.out += "\x1b[?25l";
        t.shown_cursor_visible = 0;
    }
    if (!t.out.empty()) {
        std::fwrite(t.out.data(), 1, t.out.size(), stdout);
        std::fflush(stdout);
    }
}

namespace {

void terminal_pump(std::int64_t now) {
    terminal_state& t = platform.terminal;
    if (!t.raw) return;
    take_signals();
    read_available(now);
    decode_pending(now);
    if (now - t.last_draw_ms >= redraw_interval_ms) terminal_draw(false);
}

// Until a key after keys_before, the timeout, or the end of input.
void terminal_wait(int timeout_ms, std::uint32_t keys_before) {
    terminal_state& t = platform.terminal;
    terminal_draw(false);
    const std::int64_t deadline = timeout_ms >= 0 ? steady_ms() + timeout_ms : 0;
    for (;;) {
        if (platform.keys_delivered != keys_before || t.input_closed || !t.raw) return;
        const std::int64_t now = steady_ms();
        std::int64_t wait = timer_tick_ms;
        if (timeout_ms >= 0) {
            if (now >= deadline) return;
            wait = std::min(wait, deadline - now);
        }
        if (t.pending_size > 0)
            wait = std::min(
                wait, std::max<std::int64_t>(1, escape_timeout_ms - (now - t.pending_since_ms)));
        // With the ring full, input stays unread until a key is taken.
        const bool want_input = ring_has_room() && t.pending_size < t.pending.size();
        wait_input_or_sources(want_input, static_cast<int>(std::max<std::int64_t>(wait, 1)));
        pump_events();
        terminal_draw(false);
    }
}

std::size_t terminal_read_line(char* buffer, std::size_t size) {
    static constexpr dos_line_front front{
        [] { return !platform.terminal.input_closed && platform.terminal.raw; },
        [] { return platform.terminal.input_closed; }, terminal_draw};
    return read_dos_line(buffer, size, front);
}

// Around a command whose output is drawn on our screen: its input gets the terminal's own
// line discipline, and then raw mode comes back.
void terminal_lend_input() {
    terminal_state& t = platform.terminal;
    if (!t.raw) return;
    terminal_draw(false);
    write_all(keyboard_plain, sizeof keyboard_plain - 1);
    take_awaited_reply(true);
    tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
}

void terminal_take_back_input() {
    terminal_state& t = platform.terminal;
    if (!t.raw) return;
    set_raw_mode();
    write_all(keyboard_enhanced, sizeof keyboard_enhanced - 1);
    push_kitty_flags();
    // Whatever the terminal echoed of typed input is not in video memory.
    terminal_draw(true);
}

bool terminal_start() {
    install_terminal_signals();
    // Read once: a terminal's colours do not change under a running session.
    platform.terminal.colours = colour_depth_for(std::getenv("COLORTERM"), std::getenv("TERM"));
    terminal_enter();
    return platform.terminal.raw;
}

void terminal_bell() {
    if (!platform.terminal.raw) return;
    std::fputc('\a', stdout);
    std::fflush(stdout);
}

// The speaker has no sound of its own here: opening its gate rings the terminal's bell.
void terminal_speaker(bool on, std::uint16_t) {
    if (on) terminal_bell();
}

key_wait_result terminal_await_key() {
    if (platform.terminal.input_closed) return key_wait_result::input_ended;
    // A Break (a SIGINT, the graphics window closed) ends the wait as it does in the stream
    // backend; the wait is in ticks because nothing else would end it.
    if (break_watch.interrupt_request != 0) return key_wait_result::interrupted;
    wait_events(timer_tick_ms);
    return key_wait_result::again;
}

console_wait_result terminal_console_wait(int timeout_ms) {
    const std::uint32_t keys_before = platform.keys_delivered;
    if (platform.terminal.input_closed) {
        wait_input_or_sources(false, timeout_ms);
        pump_events();
        return console_wait_result::input_ended;
    }
    wait_events(timeout_ms);
    if (platform.terminal.input_closed) return console_wait_result::input_ended;
    return platform.keys_delivered != keys_before ? console_wait_result::key
                                                  : console_wait_result::timeout;
}

}  // namespace

// The screen is the record of the session: nothing is written as a transcript.
constexpr backend terminal_backend{
    .kind = backend_kind::terminal,
    .draws_screen = true,
    .speaker_heard = true,
    .start = terminal_start,
    .draw = terminal_draw,
    .leave = terminal_leave,
    .enter = terminal_enter,
    .leave_now = terminal_restore_now,
    .finish = terminal_keep_screen_text,
    .pump = terminal_pump,
    .poll_key = poll_events,
    .await_key = terminal_await_key,
    .wait = terminal_wait,
    .console_wait = terminal_console_wait,
    .reports_releases = [] { return platform.terminal.kitty; },
    .dos_write = dos_console_text,
    .dos_read_line = terminal_read_line,
    .lend_input = terminal_lend_input,
    .take_back_input = terminal_take_back_input,
    .transcript_char = [](std::int16_t, std::int16_t, std::uint8_t) {},
    .transcript_new_line = [](std::int16_t, std::int16_t) {},
    .transcript_bytes = [](const char*, std::size_t) {},
    .steady_ms = host_steady_ms,
    .local_ms = host_local_ms,
    .bell = terminal_bell,
    .speaker = terminal_speaker,
};

}  // namespace morvenix
