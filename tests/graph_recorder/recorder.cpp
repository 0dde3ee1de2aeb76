// A stand-in graphics server for the interface tests. It starts as the real one does (maps
// the image on descriptor 3, sets graph_entry from a staying process, lets its first process
// exit) and then records every request in "graph.log" in the directory it was started in:
// one line of the function code and the argument words the interpreter wrote, in order,
// up to the first word it left alone. Each request is answered with the error word
// RECORDER_ERROR (0 when unset); config answers 101, 102, ... in its argument words, and
// mode sets the channel's mode, so that text in graphics modes reaches it. It writes its
// process id to "graph.pid" and ends when the interpreter's end of the socket closes.
// RECORDER_EVENTS lists window events sent before the first mode request is answered:
// "K" with the make code and shift byte in hexadecimal (K1E02 is Shift+A), "C" the window
// closed. RECORDER_QUIET set records nothing (for timing the channel alone).
// Right after a config its results stand in the words, so a test does not read the
// request after one for its count of words.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/far_channel.h"

namespace fc = morvenix::far_channel;

namespace {

// Words the interpreter did not write keep this value, which no test passes.
constexpr std::uint16_t untouched = 0x5A5A;
// The block (code at 0, error word at 2, argument words from 4) and the function codes are
// written out here rather than taken from the protocol header, so that the transcripts
// hold the interpreter to the interface, not to that header.
constexpr int argument_words = 12;

std::uint8_t* image = nullptr;
std::uint32_t block = 0;  // linear address of graph_block

std::uint32_t linear(unsigned long far_address) {
    return static_cast<std::uint32_t>(((far_address >> 16) << 4) + (far_address & 0xFFFF)) &
           (fc::image_size - 1);
}

std::uint16_t word_at(std::uint32_t offset) {
    return static_cast<std::uint16_t>(image[block + offset] | image[block + offset + 1] << 8);
}

void set_word(std::uint32_t offset, std::uint16_t value) {
    image[block + offset] = static_cast<std::uint8_t>(value);
    image[block + offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void append(const char* file, const std::string& line) {
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    if (write(fd, line.data(), line.size()) < 0) {
    }
    close(fd);
}

void clear_words() {
    for (int i = 0; i < argument_words; ++i)
        set_word(static_cast<std::uint32_t>(4 + 2 * i), untouched);
}

void send_events(const char* list) {
    for (const char* p = list; *p != '\0';) {
        fc::event_message message;
        if (*p == 'K' && std::strlen(p) >= 5) {
            const unsigned long value = std::strtoul(std::string(p + 1, 4).c_str(), nullptr, 16);
            message.kind = fc::event_kind::key;
            message.make = static_cast<std::uint8_t>(value >> 8);
            message.shift = static_cast<std::uint8_t>(value);
            p += 5;
        } else if (*p == 'C') {
            message.kind = fc::event_kind::window_closed;
            ++p;
        } else {
            ++p;
            continue;
        }
        if (send(fc::socket_fd, &message, sizeof message, 0) < 0) return;
    }
}

bool interpreter_gone() {
    pollfd fd{fc::socket_fd, 0, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    void* at =
        mmap(nullptr, fc::mapping_size, PROT_READ | PROT_WRITE, MAP_SHARED, fc::memory_fd, 0);
    if (at == MAP_FAILED) return 1;
    image = static_cast<std::uint8_t*>(at);
    const unsigned long entry_address = std::strtoul(argv[1], nullptr, 0);
    const unsigned long block_address = std::strtoul(argv[2], nullptr, 0);
    const std::uint32_t entry = linear(entry_address);
    block = linear(block_address);
    const char* error_text = std::getenv("RECORDER_ERROR");
    const auto error =
        static_cast<std::uint16_t>(error_text != nullptr ? std::atoi(error_text) : 0);
    fc::channel_page& channel = *fc::channel_in(image);
    const char* events = std::getenv("RECORDER_EVENTS");
    const bool quiet = std::getenv("RECORDER_QUIET") != nullptr;
    // A server that stops answering: requests of this function code are never answered.
    const char* hang_text = std::getenv("RECORDER_HANG");
    const int hang = hang_text != nullptr ? std::atoi(hang_text) : -1;

    int started[2];
    if (pipe(started) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
        close(started[1]);
        char byte = 0;
        if (read(started[0], &byte, 1) < 0) return 1;
        return 0;
    }
    close(started[0]);
    // Nothing of the interpreter's output may stay open here.
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    if (null > 2) close(null);

    append("graph.pid", std::to_string(getpid()) + "\n");
    append("graph.log", std::string("start ") + argv[1] + " " + argv[2] + "\n");
    clear_words();
    // Some far code address; the interpreter only tests it for zero.
    image[entry] = 0x00;
    image[entry + 1] = 0xE0;
    image[entry + 2] = 0x00;
    image[entry + 3] = 0xF0;
    // Counted before the interpreter may go on, or its first request could pass unseen.
    std::uint32_t last = channel.request.load();
    if (write(started[1], "s", 1) < 0) return 1;
    close(started[1]);
    for (;;) {
        const std::uint32_t seq = fc::wait_request(channel, last, 100);
        if (seq == last) {
            if (interpreter_gone()) return 0;
            continue;
        }
        last = seq;
        const std::uint16_t code = word_at(0);
        std::string line = std::to_string(code);
        for (int i = 0; i < argument_words; ++i) {
            const std::uint16_t w = word_at(static_cast<std::uint32_t>(4 + 2 * i));
            if (w == untouched) break;
            line += " " + std::to_string(static_cast<std::int16_t>(w));
        }
        if (!quiet) append("graph.log", line + "\n");
        if (code == hang) {
            while (!interpreter_gone()) usleep(10000);
            return 0;
        }
        if (code == 10) {
            const auto mode = static_cast<std::int16_t>(word_at(4));
            channel.mode.store(mode == -1 ? 3 : mode);
            if (events != nullptr) send_events(events);
            events = nullptr;
        }
        clear_words();
        if (code == 4)
            for (int i = 0; i < argument_words; ++i)
                set_word(static_cast<std::uint32_t>(4 + 2 * i),
                         static_cast<std::uint16_t>(101 + i));
        set_word(2, error);
        fc::answer(channel, seq);
    }
}
