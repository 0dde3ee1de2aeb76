// The graphics built-ins and the server behind them. The server is a separate program
// ("graph.dll") that maps the same memory image; a far call through graph_entry is one
// request on the shared call channel, and its window's keys come back on a socket pair.
#include "console/graphics.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "base/calls.h"
#include "base/errors.h"
#include "base/host.h"
#include "base/symbol_table.h"
#include "console/builtins.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/far_channel.h"
#include "platform/platform.h"

extern char** environ;

namespace morvenix {

namespace {

// Offsets in graph_area, as the channel lays it out.
constexpr std::uint16_t entry_offset = far_channel::entry_at;
constexpr std::uint16_t block_offset = far_channel::block_offset;
constexpr std::uint16_t code_offset = block_offset + far_channel::code_at;
constexpr std::uint16_t error_offset = block_offset + far_channel::error_at;
static_assert(far_channel::area_size == graph_area_size);
constexpr auto argument_words = static_cast<std::int16_t>(far_channel::argument_words);

constexpr char server_name[] = "graph.dll";
constexpr std::uint8_t blank_attribute = 7;
// Descriptors are first copied above those the server is given, so that placing one
// cannot overwrite the other.
constexpr int spare_descriptor = 10;
// Where the server program's descriptor is for its start, and its name there.
constexpr int program_descriptor = far_channel::socket_fd + 1;
constexpr char program_path[] = "/proc/self/fd/5";
static_assert(program_descriptor == 5);
constexpr int first_sleep_wait_ms = 500;

far_channel::channel_page& channel() {
    return *static_cast<far_channel::channel_page*>(memory_channel_page());
}

void put_word(std::uint16_t offset, std::uint16_t value) {
    poke_word(graph_segment, offset, value);
}

std::uint16_t argument_word_offset(std::int16_t index) {
    const auto word = static_cast<std::size_t>(index);
    return static_cast<std::uint16_t>(block_offset + far_channel::argument_at(word));
}

// The server has ended (or its channel broke): the next graphics built-in starts a new one.
void server_gone() {
    put_word(entry_offset, 0);
    put_word(entry_offset + 2, 0);
    forward_bios_text(false);
    if (console.graphics.socket >= 0) {
        remove_wait_source(console.graphics.socket);
        close(console.graphics.socket);
        console.graphics.socket = -1;
    }
}

// A server that has gone hangs up its end of the socket.
bool server_alive() {
    if (console.graphics.socket < 0) return false;
    pollfd fd{console.graphics.socket, 0, 0};
    if (poll(&fd, 1, 0) < 0) return errno == EINTR;
    return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// A Break while a call waits this long gives the server up: one that never answers must
// not hold the interpreter.
constexpr auto break_patience = std::chrono::milliseconds(250);

// While a call waits, the keyboard is read this often, so that a Ctrl-C typed at the
// terminal reaches the type-ahead ring.
constexpr auto key_read_interval = std::chrono::milliseconds(10);

enum class call_result : std::uint8_t { answered, server_gone, broken };

call_result far_call() {
    const auto start = std::chrono::steady_clock::now();
    auto last_read = start;
    bool broken = false;
    const auto alive = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_read >= key_read_interval) {
            last_read = now;
            wait_events(0);
        }
        if (!server_alive()) return false;
        if (now - start < break_patience) return true;
        broken = take_interrupt_request() || take_typed_break();
        return !broken;
    };
    if (far_channel::call(channel(), alive)) return call_result::answered;
    server_gone();
    return broken ? call_result::broken : call_result::server_gone;
}

// Console text reaches the picture only in the graphics output mode and while the server
// shows a graphics mode.
bool server_shows_graphics() {
    const std::int32_t mode = channel().mode.load(std::memory_order_relaxed);
    return mode > 3 && mode != 7;
}

bool picture_takes_text() {
    return console.screen.output_mode == mode_graphics && server_shows_graphics();
}

// Back in text mode the screen is blank, as the PC's mode set leaves it, rather than
// showing what was printed over the picture; the next text starts at the top left.
void clear_after_graphics() {
    const rect& whole = console.screen.screen_rect;
    const auto at = [](int value) { return static_cast<unsigned>(value); };
    video_call(0x0600, registers::pair(blank_attribute, 0),
               registers::pair(at(whole.top), at(whole.left)),
               registers::pair(at(whole.bottom - 1), at(whole.right - 1)));
    set_cursor(console.screen.text_rect.top, console.screen.text_rect.left);
}

// Text output never fails: a server that has gone is simply started again by the next
// graphics built-in, and the picture's error word does not concern the text.
void text_request(std::uint16_t code, std::initializer_list<std::int16_t> words) {
    put_word(code_offset, code);
    std::int16_t i = 0;
    for (const std::int16_t w : words)
        put_word(argument_word_offset(i++), static_cast<std::uint16_t>(w));
    // The Break belongs to whatever runs: the next look for one sees it again.
    if (far_call() == call_result::broken) raise_interrupt_request();
}

void on_server_event(int fd) {
    for (;;) {
        far_channel::event_message message;
        const ssize_t got = recv(fd, &message, sizeof message, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            server_gone();
            return;
        }
        if (got != static_cast<ssize_t>(sizeof message)) continue;
        switch (message.kind) {
            case far_channel::event_kind::key:
                keyboard_scan_key(message.make, message.shift);
                break;
            case far_channel::event_kind::window_closed:
                // Closing the window stops a running program as a SIGINT does, whatever it
                // waits for; no key of it reaches the program.
                if (the_host().program_running()) raise_interrupt_request();
                break;
        }
    }
}

#ifndef __EMSCRIPTEN__
// Whether `folder` may hold a server to start: another user who can write in it could put
// a program of theirs in place of a checked one, unless the sticky bit keeps each entry
// its owner's.
bool folder_trusted(int folder) {
    struct stat info {};
    if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// Only a file of the user's own (or the system's) that no one else may change is run as
// the user: anyone else's graph.dll in a shared folder would otherwise run with the user's
// rights.
bool owner_trusted(const struct stat& info) {
    return info.st_uid == geteuid() || info.st_uid == 0;
}

// The server program `name` in `folder_path`, opened for starting: -1 when it is not there,
// not a program, or not to be trusted. The descriptor is what gets started, so the file
// checked is the file run.
int open_server_in(const std::string& folder_path) {
    const int folder = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    int program = -1;
    struct stat entry {};
    // A link is followed only when it is itself the user's or the system's.
    if (folder_trusted(folder) && fstatat(folder, server_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISLNK(entry.st_mode) || owner_trusted(entry)))
        program = openat(folder, server_name, O_RDONLY | O_CLOEXEC);
    close(folder);
    struct stat info {};
    if (program >= 0 && (fstat(program, &info) != 0 || !S_ISREG(info.st_mode) ||
                         !owner_trusted(info) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                         (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)) {
        close(program);
        program = -1;
    }
    return program;
}

std::string own_folder() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    const std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

// The current directory, each PATH directory, then beside this program and in the
// package's libexec folder, so that a fresh build and an installed copy find their server.
// A file that fails the checks is passed over and the search goes on.
int open_server() {
    if (const int program = open_server_in("."); program >= 0) return program;
    if (const char* path = std::getenv("PATH")) {
        const std::string list = path;
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = list.find(':', start);
            std::string folder =
                list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (folder.empty()) folder = ".";
            if (const int program = open_server_in(folder); program >= 0) return program;
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    const std::string own = own_folder();
    if (!own.empty())
        if (const int program = open_server_in(own); program >= 0) return program;
#ifdef MORVENIX_LIBEXEC_DIR
    if (const int program = open_server_in(MORVENIX_LIBEXEC_DIR); program >= 0) return program;
#endif
    if (!own.empty()) return open_server_in(own + "/../libexec/morvenix");
    return -1;
}

// Starts the opened program with the image on descriptor 3 and its end of a new socket
// pair on 4, and waits for its first process, which ends once the staying one has set
// graph_entry. The program is run through its descriptor, not its name, so that nothing
// put in its place after the checks is started instead.
bool start_server(int program) {
    const int memory = memory_image_fd();
    if (memory < 0) return false;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const int memory_copy = fcntl(memory, F_DUPFD_CLOEXEC, spare_descriptor);
    const int socket_copy = fcntl(pair[1], F_DUPFD_CLOEXEC, spare_descriptor);
    const int program_copy = fcntl(program, F_DUPFD_CLOEXEC, spare_descriptor);
    close(pair[1]);

    // A new server counts its requests from zero, as the old one's channel did.
    far_channel::channel_page& c = channel();
    c.request.store(0);
    c.reply.store(0);
    c.server_sleeping.store(0);
    c.client_sleeping.store(0);
    c.mode.store(3);

    char entry_text[24];
    char block_text[24];
    const unsigned long entry = static_cast<unsigned long>(graph_segment) << 16 | entry_offset;
    std::snprintf(entry_text, sizeof entry_text, "%#lx", entry);
    std::snprintf(block_text, sizeof block_text, "%#lx", entry + block_offset);
    char argument0[] = "graph.dll";
    char* argv[] = {argument0, entry_text, block_text, nullptr};

    int rc = -1;
    pid_t pid = -1;
    if (memory_copy >= 0 && socket_copy >= 0 && program_copy >= 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, memory_copy, far_channel::memory_fd);
        posix_spawn_file_actions_adddup2(&actions, socket_copy, far_channel::socket_fd);
        // The program's own descriptor stays open until the exec has read it through
        // /proc; the server closes it as it starts.
        posix_spawn_file_actions_adddup2(&actions, program_copy, program_descriptor);
        // Files the program opened stay its own.
        posix_spawn_file_actions_addclosefrom_np(&actions, program_descriptor + 1);
        // Its own process group: a Ctrl-C at the terminal is the interpreter's, not the
        // server's.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        rc = posix_spawn(&pid, program_path, &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    if (memory_copy >= 0) close(memory_copy);
    if (socket_copy >= 0) close(socket_copy);
    if (program_copy >= 0) close(program_copy);
    if (rc == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (rc != 0 || !graph_loaded()) {
        close(pair[0]);
        put_word(entry_offset, 0);
        put_word(entry_offset + 2, 0);
        return false;
    }
    console.graphics.socket = pair[0];
    // A request made before the server has read the channel's count would pass unseen; it
    // has read it by the time it first sleeps on the channel, which an idle server does at
    // once. A server that never sleeps costs this wait once.
    for (int i = 0; i < first_sleep_wait_ms && c.server_sleeping.load() == 0 && server_alive(); ++i)
        usleep(1000);
    add_wait_source(console.graphics.socket, on_server_event);
    forward_bios_text(true);
    return true;
}
#endif

void ensure_loaded() {
    if (!graph_loaded()) graph_load();
}

void call_or_raise() {
    switch (far_call()) {
        case call_result::answered:
            break;
        case call_result::server_gone:
            report_error(error_graphics_load);
        case call_result::broken:
            report_error(error_break);
    }
    const auto error = static_cast<std::int16_t>(peek_word(graph_segment, error_offset));
    if (error == 0) return;
    // A window closed under a drawing loop leaves the server in text mode, where drawing
    // fails; the close, sent before that answer, is the Break to report.
    if (console.graphics.socket >= 0) on_server_event(console.graphics.socket);
    if (take_interrupt_request()) {
        flush_keyboard();
        report_error(error_break);
    }
    report_error(error);
}

std::int16_t word_count(std::int16_t first, std::int16_t end) {
    return std::clamp<std::int16_t>(static_cast<std::int16_t>(end - first), 0, argument_words);
}

}  // namespace

void graphics_bios_character(std::uint8_t row, std::uint8_t column, std::uint8_t ch,
                             std::uint8_t attribute) {
    if (!picture_takes_text()) return;
    text_request(far_channel::private_code::text_char, {row, column, ch, attribute});
}

void graphics_bios_scroll(std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                          std::uint8_t right, std::int16_t lines) {
    if (!picture_takes_text()) return;
    text_request(far_channel::private_code::text_scroll, {top, left, bottom, right, lines});
}

bool graph_loaded() {
    return peek_word(graph_segment, entry_offset) != 0 ||
           peek_word(graph_segment, entry_offset + 2) != 0;
}

void graph_load() {
#ifdef __EMSCRIPTEN__
    if (far_channel::direct_start == nullptr || !far_channel::direct_start())
        report_error(error_graphics_load);
    forward_bios_text(true);
#else
    const int program = open_server();
    const bool started = program >= 0 && start_server(program);
    if (program >= 0) close(program);
    if (!started) report_error(error_graphics_load);
#endif
}

void graph_call(graph_function code, std::int16_t first, std::int16_t end) {
    ensure_loaded();
    put_word(code_offset, static_cast<std::uint16_t>(code));
    const std::int16_t count = word_count(first, end);
    for (std::int16_t i = 0; i < count; ++i)
        put_word(argument_word_offset(i), static_cast<std::uint16_t>(get_int(argument_symbol(
                                              static_cast<std::int16_t>(first + i)))));
    call_or_raise();
}

void graph_shutdown() {
    if (!graph_loaded()) return;
    put_word(code_offset, static_cast<std::uint16_t>(graph_function::mode));
    put_word(argument_word_offset(0), static_cast<std::uint16_t>(far_channel::mode_default));
    far_call();
}

void builtin_config(std::int16_t first, std::int16_t end, std::int16_t) {
    ensure_loaded();
    put_word(code_offset, static_cast<std::uint16_t>(graph_function::config));
    call_or_raise();
    const std::int16_t count = word_count(first, end);
    for (std::int16_t i = 0; i < count; ++i)
        set_int(argument_symbol(static_cast<std::int16_t>(first + i)),
                static_cast<std::int16_t>(peek_word(graph_segment, argument_word_offset(i))));
}

void builtin_box(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::box, first, end);
}
void builtin_circle(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::circle, first, end);
}
void builtin_clip(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::clip, first, end);
}
void builtin_color(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::color, first, end);
}
void builtin_fill(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::fill, first, end);
}
void builtin_get(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::get, first, end);
}
void builtin_lineto(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::lineto, first, end);
}
void builtin_mapload(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::mapload, first, end);
}
void builtin_mapsave(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::mapsave, first, end);
}
void builtin_mode(std::int16_t first, std::int16_t end, std::int16_t) {
    const bool was_graphics = graph_loaded() && server_shows_graphics();
    graph_call(graph_function::mode, first, end);
    if (was_graphics && !server_shows_graphics()) clear_after_graphics();
}
void builtin_moveto(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::moveto, first, end);
}
void builtin_pixel(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::pixel, first, end);
}
void builtin_put(std::int16_t first, std::int16_t end, std::int16_t) {
    graph_call(graph_function::put, first, end);
}

}  // namespace morvenix
