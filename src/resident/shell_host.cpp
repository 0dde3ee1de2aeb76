// The user's shell as the program DOS goes on with once the interpreter is resident. Its
// output is drawn into video memory through INT 10h, so the resident video hook sees the
// work; its keys come only from the BIOS type-ahead buffer, so the hot key and everything
// typed in a pop-up never reach it.
#include "resident/shell_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc_colours.h"
#include "platform/platform.h"
#include "resident/resident.h"

namespace morvenix {

namespace {

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;
// A pipe shell's answer to a line is taken before the next key goes in, so that what it
// prints stands in the transcript where the line was typed.
constexpr int answer_quiet_ms = 100;
constexpr int answer_poll_ms = 5;
constexpr int answer_limit_ms = 3000;

// ANSI colour numbers have red in bit 0 and blue in bit 2; the PC has them the other way.
constexpr std::uint8_t pc_from_ansi(unsigned index) {
    return static_cast<std::uint8_t>((index & 0x0A) | ((index & 1) << 2) | ((index >> 2) & 1));
}
static_assert(pc_from_ansi(1) == 4 && pc_from_ansi(4) == 1 && pc_from_ansi(9) == 12);

// The PC colour nearest to any other, for a program that asks for colours of its own.
std::uint8_t nearest_pc_colour(int r, int g, int b) {
    std::uint8_t best = 0;
    int best_distance = 1 << 30;
    for (std::size_t i = 0; i < pc_colours.size(); ++i) {
        const int dr = r - pc_colours[i].r, dg = g - pc_colours[i].g, db = b - pc_colours[i].b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

std::uint8_t pc_colour(VTermColor colour, std::uint8_t if_default) {
    if ((colour.type & (VTERM_COLOR_DEFAULT_FG | VTERM_COLOR_DEFAULT_BG)) != 0) return if_default;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16)
        return pc_from_ansi(colour.indexed.idx);
    vterm_screen_convert_color_to_rgb(resident.host.screen, &colour);
    return nearest_pc_colour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

std::uint8_t attribute_of(const VTermScreenCell& cell) {
    std::uint8_t foreground = pc_colour(cell.fg, 7);
    std::uint8_t background = pc_colour(cell.bg, 0);
    if (cell.attrs.bold && foreground < 8) foreground = static_cast<std::uint8_t>(foreground | 8);
    if (cell.attrs.reverse) std::swap(foreground, background);
    return static_cast<std::uint8_t>((background & 0x0F) << 4 | (foreground & 0x0F));
}

std::uint8_t glyph_of(const VTermScreenCell& cell) {
    const std::uint32_t code = cell.chars[0];
    if (code == 0) return ' ';
    if (code < 0x80)
        return code < 0x20 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(code);
    const int byte = cp437_from_unicode(static_cast<char32_t>(code));
    return byte < 0 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(byte);
}

std::uint8_t shown_page() {
    return video_call(0x0F00).bh();
}

void place_cursor() {
    VTermPos at{};
    vterm_state_get_cursorpos(vterm_obtain_state(resident.host.vt), &at);
    video_call(0x0200, registers::pair(shown_page(), 0), 0,
               registers::pair(static_cast<unsigned>(at.row), static_cast<unsigned>(at.col)));
}

int on_damage(VTermRect rect, void*) {
    const std::uint8_t page = shown_page();
    for (int row = rect.start_row; row < rect.end_row; ++row) {
        for (int column = rect.start_col; column < rect.end_col; ++column) {
            VTermScreenCell cell{};
            if (vterm_screen_get_cell(resident.host.screen, VTermPos{row, column}, &cell) == 0)
                continue;
            video_call(0x0200, registers::pair(page, 0), 0,
                       registers::pair(static_cast<unsigned>(row), static_cast<unsigned>(column)));
            video_call(registers::pair(0x09, glyph_of(cell)),
                       registers::pair(page, attribute_of(cell)), 1);
        }
    }
    return 1;
}

int on_move_cursor(VTermPos, VTermPos, int, void*) {
    return 1;
}

// A hidden terminal cursor hides the BIOS cursor as a PC program does, with the hide bit of
// the shape's start line; showing it gives back the shape it had.
constexpr std::uint16_t cursor_hide_bit = 0x2000;

void hide_bios_cursor() {
    if (resident.host.cursor_hidden) return;
    const std::uint16_t shape = video_call(0x0300, registers::pair(shown_page(), 0)).cx;
    resident.host.shape_before = shape;
    resident.host.cursor_hidden = true;
    video_call(0x0100, 0, static_cast<std::uint16_t>(shape | cursor_hide_bit));
}

void show_bios_cursor() {
    if (!resident.host.cursor_hidden) return;
    resident.host.cursor_hidden = false;
    video_call(0x0100, 0, resident.host.shape_before);
}

int on_terminal_property(VTermProp property, VTermValue* value, void*) {
    if (property != VTERM_PROP_CURSORVISIBLE) return 0;
    resident.host.cursor_wanted_hidden = value->boolean == 0;
    if (resident.host.cursor_wanted_hidden)
        hide_bios_cursor();
    else
        show_bios_cursor();
    return 1;
}

const VTermScreenCallbacks screen_callbacks = [] {
    VTermScreenCallbacks c{};
    c.damage = on_damage;
    c.movecursor = on_move_cursor;
    c.settermprop = on_terminal_property;
    return c;
}();

void write_to_shell(const char* data, std::size_t size) {
    while (size > 0 && !resident.host.input_closed) {
        const ssize_t n = write(resident.host.input_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Stream backend: the shell's output is console output at the BIOS cursor, in video
// memory through INT 10h and in the transcript as it comes.
void show_on_stream(const char* data, std::size_t size) {
    dos_write(data, size);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') video_call(0x0E0D);
        video_call(registers::pair(0x0E, static_cast<unsigned char>(data[i])));
    }
}

void stop_reading() {
    if (resident.host.reading) remove_wait_source(resident.host.output_fd);
    resident.host.reading = false;
}

// Whatever the shell has written is taken now; EOF or EIO (its side of the terminal closed)
// means it has ended.
void read_shell_output(int fd) {
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        resident.host.output_ended = true;
        stop_reading();
        return;
    }
    const auto size = static_cast<std::size_t>(got);
    if (resident.host.on_terminal) {
        vterm_input_write(resident.host.vt, chunk, size);
        vterm_screen_flush_damage(resident.host.screen);
        place_cursor();
    } else {
        show_on_stream(chunk, size);
    }
}

// DOS codes of the keys without a character, and what the terminal calls them.
struct extended_key {
    std::uint8_t scan;
    VTermKey key;
    VTermModifier mod;
};
constexpr auto extended_keys = std::to_array<extended_key>({
    {0x48, VTERM_KEY_UP, VTERM_MOD_NONE},
    {0x50, VTERM_KEY_DOWN, VTERM_MOD_NONE},
    {0x4B, VTERM_KEY_LEFT, VTERM_MOD_NONE},
    {0x4D, VTERM_KEY_RIGHT, VTERM_MOD_NONE},
    {0x47, VTERM_KEY_HOME, VTERM_MOD_NONE},
    {0x4F, VTERM_KEY_END, VTERM_MOD_NONE},
    {0x49, VTERM_KEY_PAGEUP, VTERM_MOD_NONE},
    {0x51, VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE},
    {0x52, VTERM_KEY_INS, VTERM_MOD_NONE},
    {0x53, VTERM_KEY_DEL, VTERM_MOD_NONE},
    {0x8D, VTERM_KEY_UP, VTERM_MOD_CTRL},
    {0x91, VTERM_KEY_DOWN, VTERM_MOD_CTRL},
    {0x73, VTERM_KEY_LEFT, VTERM_MOD_CTRL},
    {0x74, VTERM_KEY_RIGHT, VTERM_MOD_CTRL},
    {0x77, VTERM_KEY_HOME, VTERM_MOD_CTRL},
    {0x75, VTERM_KEY_END, VTERM_MOD_CTRL},
    {0x84, VTERM_KEY_PAGEUP, VTERM_MOD_CTRL},
    {0x76, VTERM_KEY_PAGEDOWN, VTERM_MOD_CTRL},
    {0x0F, VTERM_KEY_TAB, VTERM_MOD_SHIFT},
    {0x85, static_cast<VTermKey>(VTERM_KEY_FUNCTION(11)), VTERM_MOD_NONE},
    {0x86, static_cast<VTermKey>(VTERM_KEY_FUNCTION(12)), VTERM_MOD_NONE},
});

// The letters of the main rows by scan code, for Alt with a letter.
char letter_of_scan(std::uint8_t scan) {
    constexpr const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    constexpr std::uint8_t starts[] = {0x10, 0x1E, 0x2C};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = static_cast<std::size_t>(scan - starts[i]);
        if (scan >= starts[i] && at < std::strlen(rows[i])) return rows[i][at];
    }
    return 0;
}

VTermModifier shift_modifier(std::uint8_t shift) {
    return (shift & 0x03) != 0 ? VTERM_MOD_SHIFT : VTERM_MOD_NONE;
}

void encode_extended(std::uint8_t scan, std::uint8_t shift) {
    VTerm* vt = resident.host.vt;
    for (const extended_key& k : extended_keys) {
        if (k.scan != scan) continue;
        vterm_keyboard_key(vt, k.key, static_cast<VTermModifier>(k.mod | shift_modifier(shift)));
        return;
    }
    // F1 to F10 plain, then with Shift, Ctrl and Alt, ten codes each.
    constexpr VTermModifier function_mods[] = {VTERM_MOD_NONE, VTERM_MOD_SHIFT, VTERM_MOD_CTRL,
                                               VTERM_MOD_ALT};
    if (scan >= 0x3B && scan <= 0x44) {
        vterm_keyboard_key(vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(scan - 0x3B + 1)),
                           VTERM_MOD_NONE);
        return;
    }
    if (scan >= 0x54 && scan <= 0x71) {
        const int group = (scan - 0x54) / 10 + 1;
        vterm_keyboard_key(vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION((scan - 0x54) % 10 + 1)),
                           function_mods[group]);
        return;
    }
    if (scan >= 0x78 && scan <= 0x83) {  // Alt with the digit row
        constexpr char digits[] = "1234567890-=";
        vterm_keyboard_unichar(vt, static_cast<unsigned char>(digits[scan - 0x78]), VTERM_MOD_ALT);
        return;
    }
    if (const char letter = letter_of_scan(scan))
        vterm_keyboard_unichar(vt, static_cast<unsigned char>(letter), VTERM_MOD_ALT);
}

void encode_for_terminal(std::uint16_t code, std::uint8_t shift) {
    VTerm* vt = resident.host.vt;
    const auto ch = static_cast<std::uint8_t>(code);
    const auto scan = static_cast<std::uint8_t>(code >> 8);
    switch (ch) {
        case 0:
            encode_extended(scan, shift);
            break;
        case key_char::enter:
            vterm_keyboard_key(vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
            break;
        case key_char::backspace:
            vterm_keyboard_key(vt, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE);
            break;
        case key_char::tab:
            vterm_keyboard_key(vt, VTERM_KEY_TAB, VTERM_MOD_NONE);
            break;
        case key_char::escape:
            vterm_keyboard_key(vt, VTERM_KEY_ESCAPE, VTERM_MOD_NONE);
            break;
        default: {
            char32_t unicode = ch;
            if (ch >= 0x80) {
                char utf8[4];
                const std::size_t n = cp437_to_utf8(ch, utf8);
                const auto byte = [&](int i) {
                    return char32_t{static_cast<unsigned char>(utf8[i])};
                };
                unicode = n == 2 ? ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu)
                                 : ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) |
                                       (byte(2) & 0x3Fu);
            }
            vterm_keyboard_unichar(vt, static_cast<std::uint32_t>(unicode), VTERM_MOD_NONE);
            break;
        }
    }
    char out[64];
    for (std::size_t n = 0; (n = vterm_output_read(vt, out, sizeof out)) > 0;)
        write_to_shell(out, n);
}

// Whether the pipe shell sits in a read of its standard input, that is, has done all that
// it was given: what that printed is in the pipe by then. Unknown (-1) without /proc.
int shell_reads_input() {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", resident.host.child);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return -1;
    char text[64] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    if (got == 0) return -1;
    // "running" (or anything but a syscall) is a shell at work.
    long number = -1;
    unsigned long fd = 1;
    if (std::sscanf(text, "%ld %lx", &number, &fd) != 2) return 0;
    return number == SYS_read && fd == 0 ? 1 : 0;
}

void drain_output() {
    for (;;) {
        pollfd fd{resident.host.output_fd, POLLIN, 0};
        if (resident.host.output_ended || poll(&fd, 1, 0) <= 0) return;
        read_shell_output(resident.host.output_fd);
    }
}

// Waits while the pipe shell works on a line it was given, so that its answer stands in the
// transcript under the line: until it has taken the line and sleeps in a read of its input
// again, or (where that cannot be seen) has taken it and printed nothing for a while.
void await_answer() {
    for (int waited = 0; waited < answer_limit_ms && !resident.host.output_ended;) {
        int unread = 0;
        if (ioctl(resident.host.input_fd, FIONREAD, &unread) != 0) unread = 0;
        // Taken first, then asleep in a read: the read is a new one, after the line.
        const int reading = unread == 0 ? shell_reads_input() : 0;
        if (reading == 1) {
            drain_output();
            return;
        }
        const int step = reading == -1 ? answer_quiet_ms : answer_poll_ms;
        pollfd fd{resident.host.output_fd, POLLIN, 0};
        if (poll(&fd, 1, step) > 0) {
            read_shell_output(resident.host.output_fd);
            continue;
        }
        waited += step;
        if (reading == -1) return;
    }
}

void hand_key(std::uint16_t code, std::uint8_t shift) {
    if (resident.host.on_terminal) {
        encode_for_terminal(code, shift);
        return;
    }
    auto ch = static_cast<char>(code & 0xFF);
    if (ch == 0) return;  // a key without a character means nothing on a pipe
    if (ch == '\r') ch = '\n';
    write_to_shell(&ch, 1);
    if (ch == '\n') await_answer();
}

// Read from the BIOS data area rather than asked of INT 16h, which in the stream backend
// would fetch the next input byte as a key before the idle call has had its turn.
bool key_in_buffer() {
    return peek_word(bios_data_segment, bda::key_head) !=
           peek_word(bios_data_segment, bda::key_tail);
}

// One key from the BIOS to the shell; the next console-input wait, with its idle call,
// comes before the one after it, as DOS hands a reading program its keys.
void relay_key() {
    if (!key_in_buffer()) return;
    registers take;
    take.ax = 0x0000;
    interrupt(0x16, take);
    registers shift_state;
    shift_state.ax = 0x0200;
    interrupt(0x16, shift_state);
    hand_key(take.ax, shift_state.al());
}

void close_shell_input() {
    if (resident.host.input_closed) return;
    resident.host.input_closed = true;
    // On a terminal the master is also the way out; hanging it up tells the shell.
    if (resident.host.on_terminal) {
        stop_reading();
        kill(resident.host.child, SIGHUP);
    } else {
        close(resident.host.input_fd);
    }
}

[[noreturn]] void finish(int status) {
    int code = 0;
    if (WIFEXITED(status))
        code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        code = 128 + WTERMSIG(status);
    // The user gets the cursor back as it was before the shell hid it.
    show_bios_cursor();
    platform_shutdown();
    std::exit(code);
}

// The shell has gone when its output has ended, or when it has exited while something it
// left running still holds the output open.
bool shell_gone(int& status) {
    const pid_t waited =
        waitpid(resident.host.child, &status, resident.host.output_ended ? 0 : WNOHANG);
    if (waited != resident.host.child) return false;
    if (resident.host.reading) {
        // What it printed last is still to come out.
        fcntl(resident.host.output_fd, F_SETFL, O_NONBLOCK);
        while (resident.host.reading) read_shell_output(resident.host.output_fd);
    }
    return true;
}

[[noreturn]] void relay() {
    for (;;) {
        int status = 0;
        if (shell_gone(status)) finish(status);
        // Keys already in the buffer go on at once; otherwise the wait lasts a tick at most.
        const bool waiting = key_in_buffer();
        const console_wait_result result = dos_console_wait(waiting ? 0 : timer_tick_ms);
        relay_key();
        if (result == console_wait_result::input_ended && !key_in_buffer()) close_shell_input();
    }
}

const char* shell_program() {
    const char* shell = std::getenv("SHELL");
    return shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
}

// Only the standard three go to the shell: the program's files, the graphics server's
// channel and whatever the interpreter was started with stay the interpreter's.
void close_other_descriptors(int keep) {
    const auto kept = static_cast<unsigned>(keep);
    const bool below_closed = kept <= 3 || close_range(3, kept - 1, 0) == 0;
    if (below_closed && close_range(std::max(kept + 1, 3u), ~0u, 0) == 0) return;
    // Kernels before 5.9 have no close_range: one by one, up to the limit of open files.
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < limit; ++fd)
        if (fd != keep) close(static_cast<int>(fd));
}

// The child's side: the shell is started, or the reason it could not be goes back through
// the report pipe, which closes by itself on a successful exec.
[[noreturn]] void exec_shell(int report) {
    close_other_descriptors(report);
    setenv("TERM", "xterm", 1);
    const char* program = shell_program();
    execl(program, program, static_cast<char*>(nullptr));
    const int error = errno;
    [[maybe_unused]] const ssize_t n = write(report, &error, sizeof error);
    _exit(127);
}

bool exec_succeeded(int report) {
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(report, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report);
    return got == 0;
}

bool start_on_terminal() {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    int master = -1;
    std::fflush(stdout);
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        close(report[0]);
        exec_shell(report[1]);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return false;
    }
    resident.host.child = child;
    if (!exec_succeeded(report[0])) {
        waitpid(child, nullptr, 0);
        close(master);
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    resident.host.output_fd = resident.host.input_fd = master;
    resident.host.on_terminal = true;
    resident.host.vt = vterm_new(screen_rows, screen_columns);
    vterm_set_utf8(resident.host.vt, 1);
    resident.host.screen = vterm_obtain_screen(resident.host.vt);
    vterm_screen_set_callbacks(resident.host.screen, &screen_callbacks, nullptr);
    vterm_screen_set_damage_merge(resident.host.screen, VTERM_DAMAGE_SCROLL);
    // A full-screen program draws on a screen of its own and gives the shell's back.
    vterm_screen_enable_altscreen(resident.host.screen, 1);
    vterm_screen_reset(resident.host.screen, 1);
    // The shell starts on a clear screen of its own.
    on_damage(VTermRect{0, screen_rows, 0, screen_columns}, nullptr);
    place_cursor();
    return true;
}

bool start_on_pipes() {
    int report[2], to_shell[2], from_shell[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    if (pipe2(to_shell, O_CLOEXEC) != 0 || pipe2(from_shell, O_CLOEXEC) != 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(to_shell[0], STDIN_FILENO);
        dup2(from_shell[1], STDOUT_FILENO);
        dup2(from_shell[1], STDERR_FILENO);
        exec_shell(report[1]);
    }
    close(report[1]);
    close(to_shell[0]);
    close(from_shell[1]);
    if (child < 0 || !exec_succeeded(report[0])) {
        if (child > 0) waitpid(child, nullptr, 0);
        if (child < 0) close(report[0]);
        close(to_shell[1]);
        close(from_shell[0]);
        return false;
    }
    resident.host.child = child;
    resident.host.input_fd = to_shell[1];
    resident.host.output_fd = from_shell[0];
    resident.host.on_terminal = false;
    return true;
}

}  // namespace

bool run_shell_host() {
    const bool started = platform_draws_screen() ? start_on_terminal() : start_on_pipes();
    if (!started) return false;
    shell_host_resume();
    relay();
}

void shell_host_pause() {
    stop_reading();
    // The pop-up's prompt has the cursor the shell hid.
    show_bios_cursor();
}

void shell_host_resume() {
    if (resident.host.cursor_wanted_hidden) hide_bios_cursor();
    if (resident.host.output_fd < 0 || resident.host.output_ended || resident.host.reading) return;
    resident.host.reading = add_wait_source(resident.host.output_fd, read_shell_output);
}

}  // namespace morvenix
