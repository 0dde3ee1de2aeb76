#pragma once
// What the session-level fuzz targets share. One process runs many sessions, so each input
// gets a fresh interpreter (interpreter_reset), and nothing may end the process or escape
// the sandbox: the working directory is a scratch folder, standard input is empty, the
// command processor, the editor, the resident shell and the graphics server cannot start
// (sandbox.cpp refuses every process start), the transcript is thrown away, and a run that
// goes on too long is broken off by a timer that presses Ctrl-C (twice, as a handler may
// take one Break). After each session the harness checks that the sandbox held: no process
// was started and nothing appeared beside the scratch folder; if it did not, it aborts, so
// that libFuzzer keeps the input and a replay fails.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/host.h"
#include "platform/platform.h"
#include "shell/startup.h"

namespace morvenix::fuzzing {

// Thrown where the session would end the process: quit and the end of standard input.
struct session_ended {};

struct harness_state {
    bool ready = false;
    bool sandboxed = false;  // a session runs: its file calls are checked (sandbox.cpp)
    // The scratch folder is the one entry of a private folder, so that a write to "../x"
    // that got past the sandbox is seen, and lands nowhere shared.
    char folder[64] = "/tmp/morvenix-fuzz-XXXXXX";
    char scratch[80] = "";
    char scratch_real[PATH_MAX] = "";     // as /proc names it, for descriptors used as folders
    char artifact_prefix[PATH_MAX] = "";  // where libFuzzer writes a failing input
    char exact_artifact[PATH_MAX] = "";
    long children_work = 0;  // what the process's children had done when the session began
    int children = 0;        // and how many of them there were
    timer_t timer{};
    volatile sig_atomic_t expired = 0;
};
inline harness_state harness;

[[noreturn]] inline void end_with_status(int) {
    throw session_ended{};
}
[[noreturn]] inline void end_at_input_end() {
    throw session_ended{};
}

inline void on_deadline(int) {
    harness.expired = 1;
    raise(SIGINT);
}

inline int remove_entry(const char* path, const struct stat*, int, struct FTW* where) {
    if (where->level > 0) std::remove(path);
    return 0;
}
// Empties the scratch folder: what one session wrote must not be there for the next.
inline void empty_scratch() {
    nftw(harness.scratch, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
inline void remove_scratch() {
    nftw(harness.folder, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    rmdir(harness.folder);
}

// The abort skips the exit handlers: the private folder goes first, with what escaped to it.
[[noreturn]] inline void sandbox_broken(const char* what, const char* name) {
    std::fprintf(stderr, "fuzz sandbox broken: %s%s\n", what, name);
    remove_scratch();
    std::abort();
}

// Every child that has run and been waited for adds its page faults and context switches
// to these.
inline long children_work() {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return children.ru_minflt + children.ru_majflt + children.ru_nvcsw + children.ru_nivcsw;
}

// The process's children alive or not yet waited for, as /proc lists them for each of its
// threads. The sanitizers' symbolizer, which libFuzzer starts to name new functions, is one
// that is not a session's.
inline int live_children() {
    DIR* threads = opendir("/proc/self/task");
    if (threads == nullptr) return 0;
    int count = 0;
    while (const dirent* entry = readdir(threads)) {
        if (entry->d_name[0] == '.') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/children", entry->d_name);
        std::FILE* f = std::fopen(path, "r");
        if (f == nullptr) continue;
        for (long pid = 0; std::fscanf(f, "%ld", &pid) == 1;) ++count;
        std::fclose(f);
    }
    closedir(threads);
    return count;
}

// What the children have done and how many there are, before a session starts.
inline void note_children() {
    harness.children_work = children_work();
    harness.children = live_children();
}

// No process was started: no new one is left, and none has ended and been waited for.
inline void check_no_process_started() {
    if (children_work() != harness.children_work || live_children() != harness.children)
        sandbox_broken("a process was started", "");
}

// The session started no process and left nothing beside the scratch folder.
inline void check_sandbox_held() {
    check_no_process_started();
    DIR* folder = opendir(harness.folder);
    if (folder == nullptr) sandbox_broken("the scratch folder's parent is gone: ", harness.folder);
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
            std::strcmp(name, "scratch") != 0)
            sandbox_broken("a file was made outside the scratch folder: ../", name);
    }
    closedir(folder);
}

inline void prepare_process() {
    if (harness.ready) return;
    harness.ready = true;
    if (mkdtemp(harness.folder) == nullptr) std::abort();
    std::snprintf(harness.scratch, sizeof harness.scratch, "%s/scratch", harness.folder);
    if (mkdir(harness.scratch, 0700) != 0 ||
        realpath(harness.scratch, harness.scratch_real) == nullptr)
        std::abort();
    std::atexit(remove_scratch);
    // Nothing names a program to start: shell falls back to /bin/sh, edit finds no editor,
    // suspend's shell is /bin/sh, and no PATH folder holds a graphics server. The starts
    // themselves are refused all the same.
    unsetenv("COMSPEC");
    unsetenv("SHELL");
    unsetenv("EDITOR");
    unsetenv("VISUAL");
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
    note_children();
    empty_scratch();
    if (chdir(harness.scratch) != 0) std::abort();
    interpreter_reset();
    // The interpreter's host, but a session's end is the harness's.
    static host session_host;
    session_host = the_host();
    session_host.session_ending = end_with_status;
    session_host.machine.input_ended = end_at_input_end;
    install_host(session_host);
    take_interrupt_request();
    arm_deadline(budget_ms);
    harness.sandboxed = true;
    try {
        body();
    } catch (const session_ended&) {
    }
    harness.sandboxed = false;
    disarm_deadline();
    check_sandbox_held();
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
