// The stream backend: standard output is a plain transcript of the console, and standard
// input is read as keys (or dos lines) only when the machine asks for one.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace morvenix {

namespace {

void stdout_sink(const char* data, std::size_t size) {
    std::fwrite(data, 1, size, stdout);
}

void emit(const char* data, std::size_t size) {
    if (size == 0) return;
    output_sink sink = platform.stream.sink != nullptr ? platform.stream.sink : stdout_sink;
    sink(data, size);
}

void emit_blanks(std::int16_t count) {
    static constexpr char blanks[] = "                                ";
    constexpr auto chunk = static_cast<std::int16_t>(sizeof blanks - 1);
    while (count > 0) {
        const std::int16_t n = count < chunk ? count : chunk;
        emit(blanks, static_cast<std::size_t>(n));
        count = static_cast<std::int16_t>(count - n);
    }
}

constexpr int no_byte = -1;         // standard input has ended, or a Ctrl-C came
constexpr int keys_elsewhere = -2;  // a wait source delivered keys meanwhile

// Refills the input buffer: `filled` when there are bytes, else why not. Output is flushed
// first so that whoever feeds the input has seen everything written before the read.
constexpr int filled = 0;
int fill_input() {
    stream_state& s = platform.stream;
    if (s.input_start < s.input_end) return filled;
    if (s.input_ended) return no_byte;
    std::fflush(stdout);
    for (;;) {
        // The wait is a poll, which a signal always ends: a Ctrl-C (SIGINT) is then reported
        // now, and the input that comes later is still all there.
        const std::uint32_t keys_before = platform.keys_delivered;
        if (!wait_input_or_sources(true, -1)) {
            if (break_watch.interrupt_request != 0) return no_byte;
            if (platform.keys_delivered != keys_before) return keys_elsewhere;
            continue;
        }
        const ssize_t got = read(STDIN_FILENO, s.input.data(), s.input.size());
        if (got > 0) {
            s.input_start = 0;
            s.input_end = static_cast<std::size_t>(got);
            return filled;
        }
        if (got < 0 && errno == EINTR) continue;
        s.input_ended = true;
        return no_byte;
    }
}

int next_byte() {
    if (const int why = fill_input(); why != filled) return why;
    return static_cast<unsigned char>(platform.stream.input[platform.stream.input_start++]);
}

void stream_reset() {
    stream_state& s = platform.stream;
    s.sink = nullptr;
    s.line_empty = true;
    s.has_position = false;
    s.next_row = 0;
    s.next_column = 0;
    s.input_start = 0;
    s.input_end = 0;
    s.input_ended = false;
    s.skip_line_feed = false;
    s.last_was_line_end = true;
    s.closed = false;
}

// Reads one input byte and delivers it as a key (true too when a wait source delivered keys
// meanwhile); false at the end or on a Ctrl-C.
bool stream_next_key() {
    stream_state& s = platform.stream;
    int byte = next_byte();
    if (byte == '\n' && s.skip_line_feed) {
        s.skip_line_feed = false;
        byte = next_byte();
    }
    if (byte == keys_elsewhere) return true;
    s.skip_line_feed = false;
    if (byte < 0) return false;
    s.skip_line_feed = byte == '\r';
    s.last_was_line_end = byte == '\r' || byte == '\n';
    deliver_key(key_for_stream_byte(static_cast<std::uint8_t>(byte)));
    return true;
}

void stream_write(const char* data, std::size_t size) {
    if (size == 0) return;
    emit(data, size);
    platform.stream.line_empty = data[size - 1] == '\n';
    platform.stream.has_position = false;
}

// DOS writes its console output through the BIOS teletype, which beeps at a bell character:
// the bytes go out as they are, and the speaker sounds as a PC's would.
void stream_dos_write(const char* data, std::size_t size) {
    stream_write(data, size);
    if (std::memchr(data, 7, size) != nullptr) ring_bell();
}

std::size_t stream_read_line(char* buffer, std::size_t size) {
    stream_state& s = platform.stream;
    std::size_t count = 0;
    while (count < size) {
        const int byte = next_byte();
        if (byte == keys_elsewhere) continue;  // they wait in the type-ahead ring
        if (byte < 0) break;
        buffer[count++] = static_cast<char>(byte);
        if (byte == '\n') break;
    }
    if (count > 0) {
        s.last_was_line_end = buffer[count - 1] == '\n' || buffer[count - 1] == '\r';
        s.skip_line_feed = false;
        return count;
    }
    if (s.input_ended) end_of_input();
    return 0;
}

void stream_close() {
    stream_state& s = platform.stream;
    if (s.closed) return;
    s.closed = true;
    if (!s.line_empty) emit("\n", 1);
    s.line_empty = true;
}

void stream_transcript_char(std::int16_t row, std::int16_t column, std::uint8_t ch) {
    stream_state& s = platform.stream;
    if (column < 0) column = 0;
    if (s.has_position && row == s.next_row && column >= s.next_column) {
        emit_blanks(static_cast<std::int16_t>(column - s.next_column));
    } else {
        if (!s.line_empty) emit("\n", 1);
        emit_blanks(column);
    }
    const char byte = static_cast<char>(ch);
    emit(&byte, 1);
    s.line_empty = false;
    s.has_position = true;
    s.next_row = row;
    s.next_column = static_cast<std::int16_t>(column + 1);
}

void stream_transcript_new_line(std::int16_t row, std::int16_t) {
    stream_state& s = platform.stream;
    emit("\n", 1);
    s.line_empty = true;
    s.has_position = true;
    s.next_row = row;
    // The transcript line starts at the screen's column 0, so a row that starts at a window's
    // left edge is indented by that many blanks, as every other line there is.
    s.next_column = 0;
}

bool stream_start() {
    stream_reset();
    return true;
}

// Another program wrote to the same output; where its text stopped is unknown, so the next
// console character starts a line of its own.
void stream_enter() {
    platform.stream.has_position = false;
    platform.stream.line_empty = true;
}

key_wait_result stream_await_key() {
    stream_state& s = platform.stream;
    if (stream_next_key()) return key_wait_result::again;
    // What ended the read before the input did was a Ctrl-C.
    if (!s.input_ended) return key_wait_result::interrupted;
    // A last line without a line feed still counts as a line.
    if (!s.last_was_line_end) {
        s.last_was_line_end = true;
        deliver_key({key_code::enter, 0, scan_code::enter});
        return key_wait_result::again;
    }
    return key_wait_result::input_ended;
}

// Stream keys come only when asked for, so nothing but time can end this wait.
void stream_wait(int timeout_ms, std::uint32_t) {
    std::fflush(stdout);
    if (timeout_ms <= 0) return;
    const std::int64_t deadline = steady_ms() + timeout_ms;
    for (std::int64_t now = steady_ms(); now < deadline; now = steady_ms()) {
        const std::int64_t left = deadline - now;
        wait_input_or_sources(false, static_cast<int>(std::min<std::int64_t>(left, 50)));
        pump_events();
    }
}

// At most one byte of standard input becomes a key.
console_wait_result stream_console_wait(int timeout_ms) {
    stream_state& s = platform.stream;
    if (s.input_ended) {
        wait_input_or_sources(false, timeout_ms);
        pump_events();
        return console_wait_result::input_ended;
    }
    const std::uint32_t keys_before = platform.keys_delivered;
    bool readable = s.input_start < s.input_end;
    if (!readable) {
        std::fflush(stdout);
        readable = wait_input_or_sources(true, timeout_ms);
    }
    pump_events();
    if (!readable)
        return platform.keys_delivered != keys_before ? console_wait_result::key
                                                      : console_wait_result::timeout;
    if (stream_next_key()) return console_wait_result::key;
    // A Ctrl-C (SIGINT) ended the read: it is not a key for the program.
    take_interrupt_request();
    return s.input_ended ? console_wait_result::input_ended : console_wait_result::timeout;
}

}  // namespace

// Nothing is drawn and nobody hears a beep; a command that uses the real terminal writes
// to the same output, so there is nothing to leave or give back around it.
constexpr backend stream_backend{
    .kind = backend_kind::stream,
    .draws_screen = false,
    .speaker_heard = false,
    .start = stream_start,
    .draw = [](bool) {},
    .leave = [](screen_leaving) {},
    .enter = stream_enter,
    .leave_now = [] {},
    .finish = stream_close,
    .pump = [](std::int64_t) {},
    .poll_key = [] { stream_next_key(); },
    .await_key = stream_await_key,
    .wait = stream_wait,
    .console_wait = stream_console_wait,
    .reports_releases = [] { return false; },
    .dos_write = stream_dos_write,
    .dos_read_line = stream_read_line,
    .lend_input = [] {},
    .take_back_input = [] {},
    .transcript_char = stream_transcript_char,
    .transcript_new_line = stream_transcript_new_line,
    .transcript_bytes = stream_write,
    .steady_ms = host_steady_ms,
    .local_ms = host_local_ms,
    .bell = [] {},
    .speaker = [](bool, std::uint16_t) {},
};

}  // namespace morvenix
