// The stream backend: standard output is a plain transcript of the console, and standard
// input is read as keys (or dos lines) only when the machine asks for one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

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

constexpr int no_byte = -1;       // standard input has ended, or a Ctrl-C came
constexpr int keys_elsewhere = -2;   // a wait source delivered keys meanwhile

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

}  // namespace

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

std::size_t stream_read_line(char* buffer, std::size_t size) {
    stream_state& s = platform.stream;
    std::size_t count = 0;
    while (count < size) {
        const int byte = next_byte();
        if (byte == keys_elsewhere) continue;   // they wait in the type-ahead ring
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

void transcript_char(std::int16_t row, std::int16_t column, std::uint8_t ch) {
    if (platform.backend != backend_kind::stream) return;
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

void transcript_new_line(std::int16_t row, [[maybe_unused]] std::int16_t column) {
    if (platform.backend != backend_kind::stream) return;
    stream_state& s = platform.stream;
    emit("\n", 1);
    s.line_empty = true;
    s.has_position = true;
    s.next_row = row;
    // The transcript line starts at the screen's column 0, so a row that starts at a window's
    // left edge is indented by that many blanks, as every other line there is.
    s.next_column = 0;
}

}  // namespace morvenix
