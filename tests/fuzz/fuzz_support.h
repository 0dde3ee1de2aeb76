#pragma once
// What the session-level fuzz targets share. One process runs many sessions, so each input
// gets a fresh interpreter (interpreter_reset), and nothing may end the process or escape
// the sandbox: the working directory is a scratch folder, standard input is empty, shell and
// edit find no command processor, the transcript is thrown away, and a run that goes on too
// long is broken off by a timer that presses Ctrl-C (twice, as a handler may take one Break).
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "shell/startup.h"

namespace morvenix::fuzzing {

// Thrown where the session would end the process: quit and the end of standard input.
struct session_ended {};

struct harness_state {
    bool ready = false;
    bool sandboxed = false;   // a session runs: its file calls are checked (sandbox.cpp)
    char scratch[64] = "/tmp/morvenix-fuzz-XXXXXX";
    timer_t timer{};
    volatile sig_atomic_t expired = 0;
};
inline harness_state harness;

[[noreturn]] inline void end_with_status(int) { throw session_ended{}; }
[[noreturn]] inline void end_at_input_end() { throw session_ended{}; }

inline void on_deadline(int) {
    harness.expired = 1;
    raise(SIGINT);
}

inline int remove_entry(const char* path, const struct stat*, int, struct FTW* where) {
    if (where->level > 0) std::remove(path);
    return 0;
}
// Empties the scratch folder: what one session wrote must not be there for the next.
inline void empty_scratch() { nftw(harness.scratch, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }
inline void remove_scratch() {
    empty_scratch();
    rmdir(harness.scratch);
}

inline void prepare_process() {
    if (harness.ready) return;
    harness.ready = true;
    if (mkdtemp(harness.scratch) == nullptr) std::abort();
    std::atexit(remove_scratch);
    // A command processor that does not exist: shell and edit fail instead of running
    // whatever text the fuzzer made up; no graphics server is found either.
    setenv("COMSPEC", "/nonexistent/morvenix-fuzzing-has-no-shell", 1);
    unsetenv("EDITOR");
    setenv("PATH", "/nonexistent", 1);
    const int null_input = open("/dev/null", O_RDONLY);
    const int null_output = open("/dev/null", O_WRONLY);
    if (null_input < 0 || null_output < 0) std::abort();
    dup2(null_input, STDIN_FILENO);
    dup2(null_output, STDOUT_FILENO);
    struct sigaction action {};
    action.sa_handler = on_deadline;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGRTMIN + 1, &action, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN + 1;
    if (timer_create(CLOCK_MONOTONIC, &event, &harness.timer) != 0) std::abort();
}

// First Ctrl-C after `budget_ms`, then one every 10 ms until the session ends.
inline void arm_deadline(long budget_ms) {
    itimerspec when{};
    when.it_value.tv_sec = budget_ms / 1000;
    when.it_value.tv_nsec = budget_ms % 1000 * 1'000'000L;
    when.it_interval.tv_nsec = 10'000'000L;
    timer_settime(harness.timer, 0, &when, nullptr);
}

inline void disarm_deadline() {
    itimerspec never{};
    timer_settime(harness.timer, 0, &never, nullptr);
    harness.expired = 0;
    take_interrupt_request();
}

// A session: a fresh interpreter in the scratch folder, the body, and whatever ends it.
template <class body_t>
void run_session(long budget_ms, body_t body) {
    prepare_process();
    empty_scratch();
    if (chdir(harness.scratch) != 0) std::abort();
    interpreter_reset();
    settings.session_end = end_with_status;
    set_input_end_handler(end_at_input_end);
    take_interrupt_request();
    arm_deadline(budget_ms);
    harness.sandboxed = true;
    try {
        body();
    } catch (const session_ended&) {
    }
    harness.sandboxed = false;
    disarm_deadline();
}

// Lines read from memory that end early once the deadline has passed, so that a file of
// many slow lines cannot run on for ever.
struct stream_closer {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using stream_handle = std::unique_ptr<std::FILE, stream_closer>;

inline stream_handle open_until_deadline(const std::uint8_t* data, std::size_t size) {
    struct reader {
        const std::uint8_t* data;
        std::size_t size, at;
    };
    auto* r = new reader{data, size, 0};
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t want) -> ssize_t {
        auto* self = static_cast<reader*>(cookie);
        if (harness.expired != 0) return 0;
        std::size_t n = self->size - self->at;
        if (n > want) n = want;
        if (n > 0) std::memcpy(buffer, self->data + self->at, n);
        self->at += n;
        return static_cast<ssize_t>(n);
    };
    io.close = [](void* cookie) -> int {
        delete static_cast<reader*>(cookie);
        return 0;
    };
    stream_handle stream{fopencookie(r, "r", io)};
    if (!stream) std::abort();
    return stream;
}

}  // namespace morvenix::fuzzing
