// The interpreter's own file calls, wrapped at link time (-Wl,--wrap) in the session
// targets: while a session runs, whatever changes the file system or the working directory
// may only name a path inside the scratch folder (relative, no ".."); /dev/null and
// /dev/full may be opened for writing as well. Made-up programs run as whoever runs the fuzzer, root in CI. Its allocations
// are capped too, as on a smaller machine: a text doubled thirty times then meets the
// interpreter's own "Cannot malloc" instead of the fuzzer's memory limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"

namespace {

// Inside the scratch folder: what may be made, renamed, removed or changed.
bool allowed(const char* path) {
    if (!morvenix::fuzzing::harness.sandboxed) return true;
    if (path == nullptr) return false;
    if (path[0] == '/' || path[0] == '\0') return false;
    // No component may be "..", in either separator.
    for (const char* p = path; *p != '\0'; ++p) {
        const bool starts = p == path || p[-1] == '/' || p[-1] == '\\';
        if (starts && p[0] == '.' && p[1] == '.' && (p[2] == '\0' || p[2] == '/' || p[2] == '\\'))
            return false;
    }
    return true;
}

// The two devices may be opened for writing, never replaced or removed.
bool allowed_to_write(const char* path) {
    if (path != nullptr && (std::strcmp(path, "/dev/null") == 0 || std::strcmp(path, "/dev/full") == 0))
        return true;
    return allowed(path);
}

int refuse() {
    errno = EACCES;
    return -1;
}

}  // namespace

extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
int __real_remove(const char* path);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);
int __real_mkdir(const char* path, mode_t mode);
int __real_rmdir(const char* path);
int __real_chdir(const char* path);
int __real_chmod(const char* path, mode_t mode);
int __real_mkstemp(char* path);
void* __real_malloc(std::size_t size);

void* __wrap_malloc(std::size_t size) {
    constexpr std::size_t session_limit = std::size_t{64} << 20;
    if (morvenix::fuzzing::harness.sandboxed && size > session_limit) return nullptr;
    return __real_malloc(size);
}

std::FILE* __wrap_fopen(const char* path, const char* mode) {
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    if (writes && !allowed_to_write(path)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_fopen(path, mode);
}
int __wrap_remove(const char* path) { return allowed(path) ? __real_remove(path) : refuse(); }
int __wrap_rename(const char* from, const char* to) {
    return allowed(from) && allowed(to) ? __real_rename(from, to) : refuse();
}
int __wrap_unlink(const char* path) { return allowed(path) ? __real_unlink(path) : refuse(); }
int __wrap_mkdir(const char* path, mode_t mode) { return allowed(path) ? __real_mkdir(path, mode) : refuse(); }
int __wrap_rmdir(const char* path) { return allowed(path) ? __real_rmdir(path) : refuse(); }
int __wrap_chdir(const char* path) { return allowed(path) ? __real_chdir(path) : refuse(); }
int __wrap_chmod(const char* path, mode_t mode) { return allowed(path) ? __real_chmod(path, mode) : refuse(); }
int __wrap_mkstemp(char* path) { return allowed(path) ? __real_mkstemp(path) : refuse(); }
}
