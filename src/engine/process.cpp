// The interpreter process's own figures: its command-line arguments (argc, argv) and the
// memory it can still allocate (fre).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/calls.h"
#include "base/settings.h"
#include "base/symbol_table.h"
#include "engine/builtins.h"

namespace morvenix {

namespace {

// Closes a file descriptor on every way out.
struct file_descriptor {
    int fd;
    explicit file_descriptor(int value) : fd(value) {}
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Reads a small /proc file into buffer (NUL-terminated); false when it cannot be read.
bool read_proc_file(const char* path, char* buffer, std::size_t size) {
    const file_descriptor file{open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return false;
    std::size_t used = 0;
    while (used + 1 < size) {
        const ssize_t got = read(file.fd, buffer + used, size - 1 - used);
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    buffer[used] = '\0';
    return used > 0;
}

std::uint64_t leading_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    std::uint64_t value = 0;
    while (*text >= '0' && *text <= '9' && value < (std::uint64_t{1} << 56))
        value = value * 10 + static_cast<std::uint64_t>(*text++ - '0');
    return value;
}

// What the process can still allocate: the memory the system reports available, and no
// more than the address space limit leaves.
std::uint64_t available_memory() {
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    std::array<char, 4096> text{};
    if (read_proc_file("/proc/meminfo", text.data(), text.size())) {
        if (const char* line = std::strstr(text.data(), "MemAvailable:"))
            available = leading_number(line + std::strlen("MemAvailable:")) * 1024;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::uint64_t used = 0;
        if (read_proc_file("/proc/self/statm", text.data(), text.size()))
            used = leading_number(text.data()) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        const std::uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        available = std::min(available, left);
    }
    if (available == std::numeric_limits<std::uint64_t>::max()) available = 0;
    return available;
}

}  // namespace

void builtin_argc(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    set_int(result, static_cast<std::int16_t>(base.settings.saved_argc - 1));
}

void builtin_argv(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    const std::int16_t n = get_int(argument_symbol(first));
    // Argument 0 is the interpreter's own path, so argv(argc) is the last argument.
    const char* text = "";
    if (n >= 0 && n < base.settings.saved_argc && base.settings.saved_argv != nullptr &&
        base.settings.saved_argv[n] != nullptr)
        text = base.settings.saved_argv[n];
    set_text(result, text);
}

void builtin_fre(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)first;
    (void)end;
    const auto figure = static_cast<unsigned>(
        std::min<std::uint64_t>(available_memory(), std::numeric_limits<std::uint32_t>::max()));
    char text[16];
    std::snprintf(text, sizeof text, "%u", figure);
    set_text(result, text);
}

}  // namespace morvenix
