// DOS (INT 21h): the console handles, the clock, directories and files on the host, the
// vector services, and the bookkeeping resident code asks DOS for.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace morvenix {

namespace {

namespace dos_error {
constexpr std::uint16_t invalid_function = 1;
constexpr std::uint16_t file_not_found = 2;
constexpr std::uint16_t path_not_found = 3;
constexpr std::uint16_t access_denied = 5;
constexpr std::uint16_t invalid_handle = 6;
constexpr std::uint16_t insufficient_memory = 8;
constexpr std::uint16_t invalid_block = 9;
constexpr std::uint16_t current_directory = 16;
}  // namespace dos_error

constexpr std::size_t dos_path_limit = 260;

// DOS marks its own activity for resident programs that must not re-enter it.
class in_dos {
public:
    in_dos() { adjust(1); }
    ~in_dos() { adjust(-1); }
    in_dos(const in_dos&) = delete;
    in_dos& operator=(const in_dos&) = delete;

private:
    static void adjust(int by) {
        const std::uint8_t flag = peek_byte(dos_data_segment, indos_offset);
        poke_byte(dos_data_segment, indos_offset, static_cast<std::uint8_t>(flag + by));
    }
};

// A failure is what 59h reports afterwards: the code, class 0Dh (bad data) with action 1
// (retry), locus 1 (unknown).
void fail(registers& regs, std::uint16_t code) {
    regs.carry = true;
    regs.ax = code;
    platform.last_dos_error = code;
    platform.extended_error = {code, 0x0D01, 0x0100, 0, 0, 0, 0, 0};
}

void succeed(registers& regs) {
    regs.carry = false;
}

std::uint16_t error_from_errno(int error, std::uint16_t not_found) {
    switch (error) {
        case ENOENT:
            return not_found;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return dos_error::path_not_found;
        case EBUSY:
            return dos_error::current_directory;
        default:
            return dos_error::access_denied;
    }
}

// The path comes as a host string; without one, as a zero-terminated string at DS:DX in
// the image, cut at a length no DOS path reaches.
const char* path_of(const registers& regs, char (&copy)[dos_path_limit + 1]) {
    if (regs.host_data != nullptr) return static_cast<const char*>(regs.host_data);
    std::size_t i = 0;
    for (; i < dos_path_limit; ++i) {
        const char ch =
            static_cast<char>(peek_byte(regs.ds, static_cast<std::uint16_t>(regs.dx + i)));
        copy[i] = ch;
        if (ch == '\0') break;
    }
    copy[i] = '\0';
    return copy;
}

void host_path_call(registers& regs, int (*call)(const char*), std::uint16_t not_found) {
    char copy[dos_path_limit + 1];
    if (call(path_of(regs, copy)) == 0)
        succeed(regs);
    else
        fail(regs, error_from_errno(errno, not_found));
}

int make_directory(const char* path) {
    return mkdir(path, 0777);
}

void get_attributes(registers& regs) {
    char copy[dos_path_limit + 1];
    const char* path = path_of(regs, copy);
    struct stat info {};
    if (stat(path, &info) != 0) {
        fail(regs, error_from_errno(errno, dos_error::file_not_found));
        return;
    }
    std::uint16_t attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= 0x10;
    else
        attributes |= 0x20;  // archive: not yet backed up, as DOS marks new files
    if (access(path, W_OK) != 0) attributes |= 0x01;
    regs.cx = attributes;
    regs.ax = attributes;
    succeed(regs);
}

void get_time(registers& regs) {
    const std::int32_t ms = host_clock_ms();
    regs.cx = registers::pair(static_cast<unsigned>(ms / 3'600'000),
                              static_cast<unsigned>(ms / 60'000 % 60));
    regs.dx = registers::pair(static_cast<unsigned>(ms / 1000 % 60),
                              static_cast<unsigned>(ms % 1000 / 10));
}

void write_handle(registers& regs) {
    const char* data = static_cast<const char*>(regs.host_data);
    std::size_t size = regs.host_size;
    if (data == nullptr) {
        data = reinterpret_cast<const char*>(memory_image() + linear_address(regs.ds, regs.dx));
        // A buffer running past the end of the image is cut there.
        size = regs.cx;
        const std::uint32_t start = linear_address(regs.ds, regs.dx);
        if (size > memory_size - start) size = memory_size - start;
    }
    switch (regs.bx) {
        case 1:
            dos_write(data, size);
            break;
        case 2:
            std::fflush(stdout);
            std::fwrite(data, 1, size, stderr);
            break;
        default:
            fail(regs, dos_error::invalid_handle);
            return;
    }
    regs.ax = static_cast<std::uint16_t>(size > 0xFFFF ? 0xFFFF : size);
    succeed(regs);
}

void read_handle(registers& regs) {
    if (regs.bx != 0) {
        fail(regs, dos_error::invalid_handle);
        return;
    }
    char* buffer = static_cast<char*>(regs.host_buffer);
    std::size_t size = regs.host_size;
    if (buffer == nullptr) {
        const std::uint32_t start = linear_address(regs.ds, regs.dx);
        buffer = reinterpret_cast<char*>(memory_image() + start);
        size = regs.cx;
        if (size > memory_size - start) size = memory_size - start;
    }
    const std::size_t count = dos_read_line(buffer, size);
    regs.ax = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);
    succeed(regs);
}

void write_block(std::uint16_t segment, std::uint8_t kind, std::uint16_t owner,
                 std::uint16_t paragraphs) {
    const auto mcb = static_cast<std::uint16_t>(segment - 1);
    poke_byte(mcb, 0, kind);
    poke_word(mcb, mcb_owner, owner);
    poke_word(mcb, mcb_size, paragraphs);
}

void write_psp(std::uint16_t segment, std::uint16_t parent, std::uint16_t environment) {
    poke_byte(segment, 0, 0xCD);  // INT 20h, as every PSP starts
    poke_byte(segment, 1, 0x20);
    poke_word(segment, psp_parent, parent);
    poke_word(segment, psp_environment, environment);
}

// 49h: the block at ES is given back; one that no control block precedes is refused.
void free_block(registers& regs) {
    const auto mcb = static_cast<std::uint16_t>(regs.es - 1);
    const std::uint8_t kind = peek_byte(mcb, 0);
    if ((kind != 'M' && kind != 'Z') || peek_word(mcb, mcb_owner) == 0) {
        fail(regs, dos_error::invalid_block);
        return;
    }
    poke_word(mcb, mcb_owner, 0);
    succeed(regs);
}

// 31h: the block keeps DX paragraphs and DOS goes back to the parent, which goes on running
// on this machine as long as the process lives. Outside any DOS call, as the parent runs.
void keep_resident(registers& regs) {
    const std::uint16_t own = platform.psp_segment;
    const std::uint32_t own_dta = platform.transfer_address;
    const auto mcb = static_cast<std::uint16_t>(own - 1);
    const std::uint16_t kept = peek_word(mcb, mcb_size);
    poke_word(mcb, mcb_size, regs.dx);
    platform.psp_segment = peek_word(own, psp_parent);
    platform.transfer_address = parent_transfer_address;
    platform.host->keep_resident();
    // The parent could not run: the interpreter is still the current program.
    poke_word(mcb, mcb_size, kept);
    platform.psp_segment = own;
    platform.transfer_address = own_dta;
    fail(regs, dos_error::insufficient_memory);
}

void dos_service(registers& regs) {
    const auto function = static_cast<dos_function>(regs.ah());
    if (function == dos_function::keep_resident) {
        keep_resident(regs);
        return;
    }
    const in_dos busy;
    switch (function) {
        case dos_function::set_transfer_address:
            platform.transfer_address = (std::uint32_t{regs.ds} << 16) | regs.dx;
            return;
        case dos_function::set_vector:
            set_vector(regs.al(), (std::uint32_t{regs.ds} << 16) | regs.dx);
            return;
        case dos_function::get_time:
            get_time(regs);
            return;
        case dos_function::get_transfer_address:
            regs.es = static_cast<std::uint16_t>(platform.transfer_address >> 16);
            regs.bx = static_cast<std::uint16_t>(platform.transfer_address);
            return;
        case dos_function::get_version:
            regs.ax = registers::pair(22, 6);  // DOS 6.22
            regs.bx = 0;
            regs.cx = 0;
            return;
        case dos_function::break_checking:
            if (regs.al() == dos_subfunction::get_break_checking)
                regs.dx = registers::pair(regs.dh(), platform.break_checking);
            else if (regs.al() == dos_subfunction::set_break_checking)
                platform.break_checking = regs.dl() != 0 ? 1 : 0;
            return;
        case dos_function::get_indos_address:
            regs.es = dos_data_segment;
            regs.bx = indos_offset;
            return;
        case dos_function::get_vector: {
            const std::uint32_t vector = get_vector(regs.al());
            regs.es = static_cast<std::uint16_t>(vector >> 16);
            regs.bx = static_cast<std::uint16_t>(vector);
            return;
        }
        case dos_function::make_directory:
            host_path_call(regs, make_directory, dos_error::path_not_found);
            return;
        case dos_function::remove_directory:
            host_path_call(regs, rmdir, dos_error::path_not_found);
            return;
        case dos_function::change_directory:
            host_path_call(regs, chdir, dos_error::path_not_found);
            return;
        case dos_function::read_handle:
            read_handle(regs);
            return;
        case dos_function::write_handle:
            write_handle(regs);
            return;
        case dos_function::delete_file:
            host_path_call(regs, unlink, dos_error::file_not_found);
            return;
        case dos_function::file_attributes:
            if (regs.al() == dos_subfunction::get_attributes)
                get_attributes(regs);
            else
                fail(regs, dos_error::invalid_function);
            return;
        case dos_function::set_psp:
            platform.psp_segment = regs.bx;
            return;
        case dos_function::get_psp:
        case dos_function::get_psp_address:
            regs.bx = platform.psp_segment;
            return;
        case dos_function::free_block:
            free_block(regs);
            return;
        case dos_function::get_extended_error: {
            // Every register of the information comes back as it was stored.
            const std::array<std::uint16_t, 8>& e = platform.extended_error;
            regs.ax = e[0];
            regs.bx = e[1];
            regs.cx = e[2];
            regs.dx = e[3];
            regs.si = e[4];
            regs.di = e[5];
            regs.ds = e[6];
            regs.es = e[7];
            return;
        }
        case dos_function::error_information:
            // 0Ah puts back saved error information: the first eight words of the list at
            // DS:DX are the registers 59h returns, in its order.
            if (regs.al() == dos_subfunction::set_error_information) {
                for (std::uint16_t i = 0; i < 8; ++i) {
                    const auto at = static_cast<std::uint16_t>(regs.dx + 2 * i);
                    platform.extended_error[i] = peek_word(regs.ds, at);
                }
                platform.last_dos_error = platform.extended_error[0];
            } else {
                fail(regs, dos_error::invalid_function);
            }
            return;
        default:
            fail(regs, dos_error::invalid_function);
            return;
    }
}

}  // namespace

void install_dos_handlers() {
    set_vector(dos_interrupt, register_handler(dos_service));
    write_block(parent_psp_segment, 'M', parent_psp_segment, parent_block_paragraphs);
    write_psp(parent_psp_segment, parent_psp_segment, 0);
    write_block(own_environment_segment, 'M', own_psp_segment, own_environment_paragraphs);
    write_block(own_psp_segment, 'Z', own_psp_segment, own_block_paragraphs);
    write_psp(own_psp_segment, parent_psp_segment, own_environment_segment);
}

console_wait_result dos_console_wait(int timeout_ms) {
    {
        const in_dos busy;
        registers idle;
        interrupt(0x28, idle);
    }
    return platform.backend->console_wait(timeout_ms);
}

bool dos_busy() {
    registers regs;
    regs.ax = dos_ax(dos_function::get_indos_address);
    interrupt(dos_interrupt, regs);
    return peek_byte(regs.es, regs.bx) != 0;
}

namespace {

// How long a command told to end is given before it is killed.
constexpr std::int64_t command_grace_ms = 1500;

// The signal a command is told: a request to end as it came, any other signal that ends the
// interpreter as a request to end.
int signal_for_command(int signal_number) {
    const bool as_is = signal_number == SIGTERM || signal_number == SIGHUP ||
                       signal_number == SIGQUIT || signal_number == SIGKILL;
    return as_is ? signal_number : SIGTERM;
}

// A command that made a process group of its own is told as a group. Safe inside a signal
// handler.
void tell_process(pid_t pid, int signal_number) {
    if (getpgid(pid) == pid) kill(-pid, signal_number);
    kill(pid, signal_number);
}

// The parent and state of a process, from /proc; false when it is gone.
bool process_status(pid_t pid, pid_t& parent, char& state) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so the last ')' ends it.
    const char* after = std::strrchr(text, ')');
    int ppid = 0;
    if (after == nullptr || std::sscanf(after + 1, " %c %d", &state, &ppid) != 2) return false;
    parent = static_cast<pid_t>(ppid);
    return true;
}

bool process_alive(pid_t pid) {
    pid_t parent = 0;
    char state = 0;
    return process_status(pid, parent, state) && state != 'Z';
}

// The command and what it started: a shell running `sleep 101` ends at once on SIGTERM and
// would leave the sleep behind, so everything below the command is told too. Only its
// processes at the moment of the signal, as /proc lists them; one that has left the tree
// (a daemon) is not the command's any more.
struct command_tree {
    std::array<pid_t, 64> pids{};
    std::size_t count = 0;
};

command_tree find_command_tree(pid_t child) {
    std::vector<std::pair<pid_t, pid_t>> processes;  // pid, parent
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            pid_t parent = 0;
            char state = 0;
            if (*end == '\0' && pid > 0 && process_status(static_cast<pid_t>(pid), parent, state))
                processes.emplace_back(static_cast<pid_t>(pid), parent);
        }
        closedir(proc);
    }
    command_tree tree;
    tree.pids[tree.count++] = child;
    // Breadth first: each process found adds its children.
    for (std::size_t next = 0; next < tree.count; ++next)
        for (const auto& [pid, parent] : processes)
            if (parent == tree.pids[next] && tree.count < tree.pids.size())
                tree.pids[tree.count++] = pid;
    return tree;
}

void tell_tree(const command_tree& tree, int signal_number) {
    for (std::size_t i = 0; i < tree.count; ++i) tell_process(tree.pids[i], signal_number);
}

bool tree_alive(const command_tree& tree) {
    for (std::size_t i = 0; i < tree.count; ++i)
        if (process_alive(tree.pids[i])) return true;
    return false;
}

}  // namespace

void signal_command_child(int signal_number) {
    const auto child = static_cast<pid_t>(platform.command_child);
    if (child > 0) tell_process(child, signal_for_command(signal_number));
}

// A program run as DOS runs one from a command line: what it writes is console output, so it
// lands at the cursor (and in the stream transcript), and the BIOS cursor follows it.
bool run_shown_command(const char* program, const char* command) {
#ifdef __EMSCRIPTEN__
    // A web page starts no programs.
    static_cast<void>(program), static_cast<void>(command);
    return false;
#else
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>("-c"),
                          const_cast<char*>(command), nullptr};
    std::fflush(stdout);
    const backend& front = *platform.backend;
    front.lend_input();
    pid_t child = 0;
    const bool started = posix_spawnp(&child, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (started) platform.command_child = child;
    // Output is read until the command itself has ended: something it left running in the
    // background may hold the pipe open for ever.
    const auto show = [&front](const char* data, std::size_t size) {
        front.transcript_bytes(data, size);
        dos_console_text(data, size);
        front.draw(false);
    };
    char chunk[4096];
    bool running = started;
    bool open = true;
    // Once the interpreter is made to end, the command is told and given its grace; what is
    // left of it then is killed.
    command_tree told;
    std::int64_t kill_at = -1;
    while (running || (kill_at >= 0 && tree_alive(told))) {
        pollfd readable{output[0], POLLIN, 0};
        if (poll(&readable, open ? 1 : 0, running ? 50 : 10) > 0) {
            const ssize_t got = read(output[0], chunk, sizeof chunk);
            if (got > 0)
                show(chunk, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                open = false;
        }
        int status = 0;
        if (running && waitpid(child, &status, WNOHANG) == child) running = false;
        if (platform.termination_signal != 0 && kill_at < 0) {
            told = find_command_tree(child);
            tell_tree(told, signal_for_command(platform.termination_signal));
            kill_at = steady_ms() + command_grace_ms;
        } else if (kill_at >= 0 && steady_ms() >= kill_at) {
            tell_tree(told, SIGKILL);
            if (running)
                while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
                }
            break;
        }
    }
    platform.command_child = 0;
    // What the command wrote before it ended is still in the pipe.
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    for (ssize_t got = 0; open && (got = read(output[0], chunk, sizeof chunk)) != 0;) {
        if (got > 0)
            show(chunk, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            open = false;
    }
    close(output[0]);
    end_on_termination_signal();
    front.take_back_input();
    return started;
#endif
}

std::size_t read_dos_line(char* buffer, std::size_t size, const dos_line_front& front) {
    std::size_t count = 0;
    for (;;) {
        // DOS lets resident programs in while it waits for a key.
        while (ring_empty() && front.key_can_come()) {
            registers idle;
            interrupt(0x28, idle);
            wait_events(timer_tick_ms);
        }
        if (front.input_ended()) {
            end_of_input();
            return count;
        }
        registers regs;
        regs.ax = 0;
        interrupt(0x16, regs);
        const std::uint8_t ch = regs.al();
        switch (ch) {
            case 0:
                break;
            case key_char::enter:
            case key_char::ctrl_j:
                teletype('\r');
                teletype('\n');
                buffer[count++] = '\n';
                front.draw(false);
                return count;
            case key_char::ctrl_c: {
                for (const char c : {'^', 'C', '\r', '\n'}) teletype(static_cast<std::uint8_t>(c));
                registers control_c;
                interrupt(0x23, control_c);
                buffer[0] = '\n';
                return 1;
            }
            case key_char::backspace:
            case key_char::escape:
                for (bool again = true; again && count > 0; again = ch == key_char::escape) {
                    --count;
                    for (const char c : {'\b', ' ', '\b'}) teletype(static_cast<std::uint8_t>(c));
                }
                break;
            default:
                // One place stays free for the line feed.
                if (count + 1 < size) {
                    buffer[count++] = static_cast<char>(ch);
                    teletype(ch);
                }
                break;
        }
    }
}

}  // namespace morvenix
