// The interpreter's own file and process calls, wrapped at link time (-Wl,--wrap, the list is
// in tests/CMakeLists.txt) in the session targets. Made-up programs run as whoever runs the
// fuzzer, root in CI, so while a session runs:
// - whatever changes the file system or the working directory may only name a path inside
//   the scratch folder (relative, no ".."; a descriptor used as a folder must be in it too);
//   /dev/null and /dev/full may be opened for writing as well;
// - outside it only plain files, folders and the harmless devices are read: a pipe or a
//   terminal there would hang the session or take the keys of whoever runs the fuzzer;
// - no process is started and no signal is sent but to the harness itself: every start
//   fails as a start the system refused would, so the interpreter reports its usual error;
// - allocations are capped, as on a smaller machine: a text doubled thirty times then meets
//   the interpreter's own "Cannot malloc" instead of the fuzzer's memory limit.
// Outside a session every call goes through: libFuzzer itself uses them between inputs.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"

namespace {

using morvenix::fuzzing::harness;

bool sandboxed() {
    return harness.sandboxed;
}

// Inside the scratch folder: what may be made, renamed, removed or changed.
bool allowed(const char* path) {
    if (!sandboxed()) return true;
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

// A descriptor's file is the scratch folder or lies in it.
bool inside_scratch(int fd) {
    char link[32];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    const std::size_t root = std::strlen(harness.scratch_real);
    return std::strncmp(target, harness.scratch_real, root) == 0 &&
           (target[root] == '\0' || target[root] == '/');
}

// A path relative to a folder descriptor, as the *at calls take it.
bool allowed_at(int dirfd, const char* path) {
    if (!sandboxed()) return true;
    if (!allowed(path)) return false;
    return dirfd == AT_FDCWD || inside_scratch(dirfd);
}

bool harmless_device(dev_t device) {
    // null, zero, full, random and urandom: they never block and hold nothing of anyone's.
    const unsigned minor_number = minor(device);
    return major(device) == 1 && (minor_number == 3 || minor_number == 5 || minor_number == 7 ||
                                  minor_number == 8 || minor_number == 9);
}

// The devices that may be opened for writing by name, never replaced or removed.
bool writable_device(const char* path) {
    return path != nullptr &&
           (std::strcmp(path, "/dev/null") == 0 || std::strcmp(path, "/dev/full") == 0);
}

bool allowed_to_read(int dirfd, const char* path, bool follow) {
    if (allowed_at(dirfd, path)) return true;
    struct stat status {};
    // What is not there fails by itself.
    if (fstatat(dirfd, path, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return true;
    return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode) ||
           (S_ISCHR(status.st_mode) && harmless_device(status.st_rdev));
}

bool writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0 ||
           (flags & O_TMPFILE) == O_TMPFILE;
}

bool allowed_to_open(int dirfd, const char* path, int flags) {
    if (!sandboxed()) return true;
    if (writes(flags)) return allowed_at(dirfd, path) || writable_device(path);
    return allowed_to_read(dirfd, path, (flags & O_NOFOLLOW) == 0);
}

// libFuzzer writes the input that crashed or hung from inside the session: that one file
// may go where its command line sends artifacts.
bool artifact(const char* path) {
    if (path == nullptr) return false;
    if (harness.exact_artifact[0] != '\0' && std::strcmp(path, harness.exact_artifact) == 0)
        return true;
    const std::size_t length = std::strlen(harness.artifact_prefix);
    return length > 0 && std::strncmp(path, harness.artifact_prefix, length) == 0 &&
           std::strchr(path + length, '/') == nullptr &&
           std::strstr(path + length, "..") == nullptr;
}

int refuse() {
    errno = EACCES;
    return -1;
}

// A start refused as the system refuses one it has no room for.
int refuse_start() {
    errno = EAGAIN;
    return -1;
}

int refuse_exec() {
    errno = EPERM;
    return -1;
}

mode_t mode_argument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(arguments, unsigned))
               : 0;
}

// The arguments of an execl-style call, gathered for its execv-style twin.
constexpr std::size_t max_exec_arguments = 256;
bool gather(const char* first, va_list arguments, char* (&argv)[max_exec_arguments]) {
    argv[0] = const_cast<char*>(first);
    for (std::size_t i = 1; i < max_exec_arguments; ++i) {
        argv[i] = va_arg(arguments, char*);
        if (argv[i] == nullptr) return true;
    }
    errno = E2BIG;
    return false;
}

}  // namespace

extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real___open_2(const char* path, int flags);
int __real___open64_2(const char* path, int flags);
int __real_openat(int dirfd, const char* path, int flags, ...);
int __real_openat64(int dirfd, const char* path, int flags, ...);
int __real___openat_2(int dirfd, const char* path, int flags);
int __real___openat64_2(int dirfd, const char* path, int flags);
int __real_creat(const char* path, mode_t mode);
int __real_creat64(const char* path, mode_t mode);
int __real_remove(const char* path);
int __real_rename(const char* from, const char* to);
int __real_renameat(int from_dir, const char* from, int to_dir, const char* to);
int __real_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
int __real_unlink(const char* path);
int __real_unlinkat(int dirfd, const char* path, int flags);
int __real_mkdir(const char* path, mode_t mode);
int __real_mkdirat(int dirfd, const char* path, mode_t mode);
int __real_rmdir(const char* path);
int __real_chdir(const char* path);
int __real_fchdir(int fd);
int __real_chmod(const char* path, mode_t mode);
int __real_fchmodat(int dirfd, const char* path, mode_t mode, int flags);
int __real_chown(const char* path, uid_t owner, gid_t group);
int __real_lchown(const char* path, uid_t owner, gid_t group);
int __real_fchownat(int dirfd, const char* path, uid_t owner, gid_t group, int flags);
int __real_truncate(const char* path, off_t length);
int __real_link(const char* from, const char* to);
int __real_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
int __real_symlink(const char* target, const char* path);
int __real_symlinkat(const char* target, int dirfd, const char* path);
int __real_mkstemp(char* path);
int __real_mkostemp(char* path, int flags);
int __real_mkstemps(char* path, int suffix);
int __real_mkostemps(char* path, int suffix, int flags);
char* __real_mkdtemp(char* path);
DIR* __real_opendir(const char* path);
pid_t __real_fork();
pid_t __real_forkpty(int* master, char* name, const void* termios, const void* size);
int __real_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
int __real_posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]);
int __real_execve(const char* path, char* const argv[], char* const envp[]);
int __real_execv(const char* path, char* const argv[]);
int __real_execvp(const char* file, char* const argv[]);
int __real_execvpe(const char* file, char* const argv[], char* const envp[]);
int __real_fexecve(int fd, char* const argv[], char* const envp[]);
int __real_system(const char* command);
std::FILE* __real_popen(const char* command, const char* mode);
int __real_kill(pid_t pid, int signal_number);
int __real_killpg(pid_t group, int signal_number);
long __real_syscall(long number, ...);
void* __real_malloc(std::size_t size);

void* __wrap_malloc(std::size_t size) {
    constexpr std::size_t session_limit = std::size_t{64} << 20;
    if (sandboxed() && size > session_limit) return nullptr;
    return __real_malloc(size);
}

// Files.

std::FILE* __wrap_fopen(const char* path, const char* mode) {
    if (sandboxed()) {
        const bool writing = std::strpbrk(mode, "wa+") != nullptr;
        const bool permitted = writing ? allowed(path) || writable_device(path) || artifact(path)
                                       : allowed_to_read(AT_FDCWD, path, true);
        if (!permitted) {
            errno = EACCES;
            return nullptr;
        }
    }
    return __real_fopen(path, mode);
}

int __wrap_open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return allowed_to_open(AT_FDCWD, path, flags) ? __real_open(path, flags, mode) : refuse();
}
int __wrap_open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return allowed_to_open(AT_FDCWD, path, flags) ? __real_open64(path, flags, mode) : refuse();
}
int __wrap___open_2(const char* path, int flags) {
    return allowed_to_open(AT_FDCWD, path, flags) ? __real___open_2(path, flags) : refuse();
}
int __wrap___open64_2(const char* path, int flags) {
    return allowed_to_open(AT_FDCWD, path, flags) ? __real___open64_2(path, flags) : refuse();
}
int __wrap_openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return allowed_to_open(dirfd, path, flags) ? __real_openat(dirfd, path, flags, mode) : refuse();
}
int __wrap_openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return allowed_to_open(dirfd, path, flags) ? __real_openat64(dirfd, path, flags, mode)
                                               : refuse();
}
int __wrap___openat_2(int dirfd, const char* path, int flags) {
    return allowed_to_open(dirfd, path, flags) ? __real___openat_2(dirfd, path, flags) : refuse();
}
int __wrap___openat64_2(int dirfd, const char* path, int flags) {
    return allowed_to_open(dirfd, path, flags) ? __real___openat64_2(dirfd, path, flags) : refuse();
}
int __wrap_creat(const char* path, mode_t mode) {
    return allowed(path) ? __real_creat(path, mode) : refuse();
}
int __wrap_creat64(const char* path, mode_t mode) {
    return allowed(path) ? __real_creat64(path, mode) : refuse();
}
DIR* __wrap_opendir(const char* path) {
    if (sandboxed() && !allowed_to_read(AT_FDCWD, path, true)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_opendir(path);
}

int __wrap_remove(const char* path) {
    return allowed(path) ? __real_remove(path) : refuse();
}
int __wrap_rename(const char* from, const char* to) {
    return allowed(from) && allowed(to) ? __real_rename(from, to) : refuse();
}
int __wrap_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return allowed_at(from_dir, from) && allowed_at(to_dir, to)
               ? __real_renameat(from_dir, from, to_dir, to)
               : refuse();
}
int __wrap_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return allowed_at(from_dir, from) && allowed_at(to_dir, to)
               ? __real_renameat2(from_dir, from, to_dir, to, flags)
               : refuse();
}
int __wrap_unlink(const char* path) {
    return allowed(path) ? __real_unlink(path) : refuse();
}
int __wrap_unlinkat(int dirfd, const char* path, int flags) {
    return allowed_at(dirfd, path) ? __real_unlinkat(dirfd, path, flags) : refuse();
}
int __wrap_mkdir(const char* path, mode_t mode) {
    return allowed(path) ? __real_mkdir(path, mode) : refuse();
}
int __wrap_mkdirat(int dirfd, const char* path, mode_t mode) {
    return allowed_at(dirfd, path) ? __real_mkdirat(dirfd, path, mode) : refuse();
}
int __wrap_rmdir(const char* path) {
    return allowed(path) ? __real_rmdir(path) : refuse();
}
int __wrap_chdir(const char* path) {
    return allowed(path) ? __real_chdir(path) : refuse();
}
int __wrap_fchdir(int fd) {
    return !sandboxed() || inside_scratch(fd) ? __real_fchdir(fd) : refuse();
}
int __wrap_chmod(const char* path, mode_t mode) {
    return allowed(path) ? __real_chmod(path, mode) : refuse();
}
int __wrap_fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    return allowed_at(dirfd, path) ? __real_fchmodat(dirfd, path, mode, flags) : refuse();
}
int __wrap_chown(const char* path, uid_t owner, gid_t group) {
    return allowed(path) ? __real_chown(path, owner, group) : refuse();
}
int __wrap_lchown(const char* path, uid_t owner, gid_t group) {
    return allowed(path) ? __real_lchown(path, owner, group) : refuse();
}
int __wrap_fchownat(int dirfd, const char* path, uid_t owner, gid_t group, int flags) {
    return allowed_at(dirfd, path) ? __real_fchownat(dirfd, path, owner, group, flags) : refuse();
}
int __wrap_truncate(const char* path, off_t length) {
    return allowed(path) ? __real_truncate(path, length) : refuse();
}
// A link made in the scratch folder to a file outside it would let that file be written.
int __wrap_link(const char* from, const char* to) {
    return allowed(from) && allowed(to) ? __real_link(from, to) : refuse();
}
int __wrap_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    // With AT_EMPTY_PATH the file linked is the descriptor's own (an O_TMPFILE one).
    const bool source = (flags & AT_EMPTY_PATH) != 0 && from != nullptr && from[0] == '\0'
                            ? !sandboxed() || inside_scratch(from_dir)
                            : allowed_at(from_dir, from);
    return source && allowed_at(to_dir, to) ? __real_linkat(from_dir, from, to_dir, to, flags)
                                            : refuse();
}
// The link's text is checked as a path: a relative one without ".." stays in the folder.
int __wrap_symlink(const char* target, const char* path) {
    return allowed(target) && allowed(path) ? __real_symlink(target, path) : refuse();
}
int __wrap_symlinkat(const char* target, int dirfd, const char* path) {
    return allowed(target) && allowed_at(dirfd, path) ? __real_symlinkat(target, dirfd, path)
                                                      : refuse();
}
int __wrap_mkstemp(char* path) {
    return allowed(path) ? __real_mkstemp(path) : refuse();
}
int __wrap_mkostemp(char* path, int flags) {
    return allowed(path) ? __real_mkostemp(path, flags) : refuse();
}
int __wrap_mkstemps(char* path, int suffix) {
    return allowed(path) ? __real_mkstemps(path, suffix) : refuse();
}
int __wrap_mkostemps(char* path, int suffix, int flags) {
    return allowed(path) ? __real_mkostemps(path, suffix, flags) : refuse();
}
char* __wrap_mkdtemp(char* path) {
    if (!allowed(path)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_mkdtemp(path);
}

// Processes.

pid_t __wrap_fork() {
    return sandboxed() ? refuse_start() : __real_fork();
}
// vfork's child may not return from the frame that called it, so a wrapper cannot pass it
// on: fork stands in, as vfork is allowed to be.
pid_t __wrap_vfork() {
    return sandboxed() ? refuse_start() : __real_fork();
}
pid_t __wrap_forkpty(int* master, char* name, const void* termios, const void* size) {
    return sandboxed() ? refuse_start() : __real_forkpty(master, name, termios, size);
}
int __wrap_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[],
                       char* const envp[]) {
    return sandboxed() ? EPERM : __real_posix_spawn(pid, path, actions, attributes, argv, envp);
}
int __wrap_posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]) {
    return sandboxed() ? EPERM : __real_posix_spawnp(pid, file, actions, attributes, argv, envp);
}
int __wrap_execve(const char* path, char* const argv[], char* const envp[]) {
    return sandboxed() ? refuse_exec() : __real_execve(path, argv, envp);
}
int __wrap_execv(const char* path, char* const argv[]) {
    return sandboxed() ? refuse_exec() : __real_execv(path, argv);
}
int __wrap_execvp(const char* file, char* const argv[]) {
    return sandboxed() ? refuse_exec() : __real_execvp(file, argv);
}
int __wrap_execvpe(const char* file, char* const argv[], char* const envp[]) {
    return sandboxed() ? refuse_exec() : __real_execvpe(file, argv, envp);
}
int __wrap_fexecve(int fd, char* const argv[], char* const envp[]) {
    return sandboxed() ? refuse_exec() : __real_fexecve(fd, argv, envp);
}
int __wrap_execl(const char* path, const char* first, ...) {
    if (sandboxed()) return refuse_exec();
    char* argv[max_exec_arguments];
    va_list arguments;
    va_start(arguments, first);
    const bool gathered = gather(first, arguments, argv);
    va_end(arguments);
    return gathered ? __real_execv(path, argv) : -1;
}
int __wrap_execlp(const char* file, const char* first, ...) {
    if (sandboxed()) return refuse_exec();
    char* argv[max_exec_arguments];
    va_list arguments;
    va_start(arguments, first);
    const bool gathered = gather(first, arguments, argv);
    va_end(arguments);
    return gathered ? __real_execvp(file, argv) : -1;
}
int __wrap_execle(const char* path, const char* first, ...) {
    if (sandboxed()) return refuse_exec();
    char* argv[max_exec_arguments];
    va_list arguments;
    va_start(arguments, first);
    const bool gathered = gather(first, arguments, argv);
    char* const* envp = gathered ? va_arg(arguments, char* const*) : nullptr;
    va_end(arguments);
    return gathered ? __real_execve(path, argv, envp) : -1;
}
// As with no command processor at all: a null command asks whether there is one.
int __wrap_system(const char* command) {
    if (!sandboxed()) return __real_system(command);
    if (command == nullptr) return 0;
    return refuse_start();
}
std::FILE* __wrap_popen(const char* command, const char* mode) {
    if (sandboxed()) {
        errno = EAGAIN;
        return nullptr;
    }
    return __real_popen(command, mode);
}
// A made-up program may signal the harness itself, never another process: a pid of 0 or -1
// reaches the fuzzer's whole group or every process of its user.
int __wrap_kill(pid_t pid, int signal_number) {
    if (sandboxed() && pid != getpid()) return refuse_exec();
    return __real_kill(pid, signal_number);
}
int __wrap_killpg(pid_t group, int signal_number) {
    return sandboxed() ? refuse_exec() : __real_killpg(group, signal_number);
}
// The raw calls that would start a process or change a path; the rest (futex, getrandom)
// go through. Every system call takes at most six words, which are passed on as they came.
long __wrap_syscall(long number, ...) {
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& word : a) word = va_arg(arguments, long);
    va_end(arguments);
    if (sandboxed()) {
        switch (number) {
            case SYS_clone:
                if ((static_cast<unsigned long>(a[0]) & CLONE_THREAD) != 0) break;
                return refuse_start();
#ifdef SYS_clone3
            case SYS_clone3:
#endif
            case SYS_fork:
            case SYS_vfork:
                return refuse_start();
            case SYS_execve:
            case SYS_execveat:
            case SYS_kill:
            case SYS_tkill:
            case SYS_tgkill:
            case SYS_open:
            case SYS_openat:
#ifdef SYS_openat2
            case SYS_openat2:
#endif
            case SYS_creat:
            case SYS_link:
            case SYS_linkat:
            case SYS_symlink:
            case SYS_symlinkat:
            case SYS_unlink:
            case SYS_unlinkat:
            case SYS_rename:
            case SYS_renameat:
            case SYS_renameat2:
            case SYS_mkdir:
            case SYS_mkdirat:
            case SYS_rmdir:
            case SYS_mknod:
            case SYS_mknodat:
            case SYS_chmod:
            case SYS_fchmodat:
            case SYS_chown:
            case SYS_lchown:
            case SYS_fchownat:
            case SYS_truncate:
            case SYS_chdir:
            case SYS_fchdir:
                return refuse_exec();
            default:
                break;
        }
    }
    return __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}

// libFuzzer hands its command line here first: where it writes artifacts is noted, so that
// the input that crashed a session can still be kept (see artifact above).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    constexpr char prefix_option[] = "-artifact_prefix=";
    constexpr char exact_option[] = "-exact_artifact_path=";
    for (int i = 1; i < *argc; ++i) {
        const char* option = (*argv)[i];
        if (std::strncmp(option, prefix_option, sizeof prefix_option - 1) == 0)
            std::snprintf(harness.artifact_prefix, sizeof harness.artifact_prefix, "%s",
                          option + sizeof prefix_option - 1);
        else if (std::strncmp(option, exact_option, sizeof exact_option - 1) == 0)
            std::snprintf(harness.exact_artifact, sizeof harness.exact_artifact, "%s",
                          option + sizeof exact_option - 1);
    }
    return 0;
}
