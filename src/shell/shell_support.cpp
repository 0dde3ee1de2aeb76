// The shell's file owners: reading that refuses a directory and waits for a pipe's writer,
// writing that reports a lost write, and replacement of a file only once the new one is
// complete.
#include "shell/shell_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/keyboard.h"
#include "platform/platform.h"
#include "shell/command_loop.h"
#include "shell/startup.h"

namespace morvenix {

namespace {

// How long a wait for a pipe's writer goes between looks at the keyboard.
constexpr int writer_wait_slice_ms = 20;

// Owns a descriptor until it is handed on.
struct descriptor_owner {
    int fd;
    explicit descriptor_owner(int value) : fd(value) {}
    descriptor_owner(const descriptor_owner&) = delete;
    descriptor_owner& operator=(const descriptor_owner&) = delete;
    ~descriptor_owner() {
        if (fd >= 0) close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

bool clear_non_blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A pipe opened without blocking reads as ended until a writer comes, and poll shows it
// nothing until then: the wait ends at the writer's first data or its hang-up. The keyboard
// is read between slices, so that a Ctrl-C (or SIGINT) ends the wait as it ends any other.
void wait_for_writer(int fd) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, writer_wait_slice_ms) > 0) return;
        wait_events(0);
        look_for_break();
    }
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool write_all(int fd, const char* data, std::size_t size, bool positioned) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = positioned
                                  ? pwrite(fd, data + done, size - done, static_cast<off_t>(done))
                                  : write(fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The temporary's name: the target's, cut so that the unpredictable part still fits in
// one component.
std::string temporary_template(const std::string& target) {
    constexpr char suffix[] = ".XXXXXX";
    constexpr std::size_t suffix_length = sizeof suffix - 1;
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t kept = std::min(target.size() - base, std::size_t{NAME_MAX} - suffix_length);
    return target.substr(0, base + kept) + suffix;
}

bool host_takes(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX) return false;
    std::size_t component = 0;
    for (std::size_t i = 0; i < length; ++i) {
        component = path[i] == '/' ? 0 : component + 1;
        if (component > NAME_MAX) return false;
    }
    return true;
}

}  // namespace

file_handle open_for_reading(const char* path, int extra_flags) {
    if (shell.command_loop.file_depth >= max_file_depth) return nullptr;
    // Without blocking, so that a pipe with no writer cannot hold the open itself.
    descriptor_owner file{open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags)};
    struct stat status {};
    if (file.fd < 0 || fstat(file.fd, &status) != 0 || S_ISDIR(status.st_mode)) return nullptr;
    if (S_ISFIFO(status.st_mode)) wait_for_writer(file.fd);
    // From here on it reads as a file: a writer that is there is waited for.
    if (!clear_non_blocking(file.fd)) return nullptr;
    file_handle stream{fdopen(file.fd, "r")};
    if (stream) file.release();
    return stream;
}

bool close_after_writing(file_handle& file) {
    const bool written = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && written;
}

replacement_file::replacement_file(const char* path, unsigned new_mode, unsigned required_bits)
    : m_target(path) {
    const mode_t mask = current_umask();
    struct stat status {};
    const bool exists = lstat(path, &status) == 0;
    const bool is_link = exists && S_ISLNK(status.st_mode);
    // As open #n, "w" opens what is there, so that the kernel's rules decide whether a link
    // is followed (as in a shared sticky folder) and whether the file may be written; a
    // dangling link makes its file. Nothing is cut yet, and a pipe without a reader is
    // refused instead of waited on.
    const int creating = exists ? O_CREAT : 0;
    descriptor_owner target{
        open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | creating, new_mode & 07777u)};
    if (target.fd < 0) {
        if (errno != ENOENT || is_link) return;
        // A new file appears only once it is complete.
        m_mode = new_mode & ~mask;
        make_temporary();
        return;
    }
    if (fstat(target.fd, &status) != 0) return;
    m_mode = (static_cast<unsigned>(status.st_mode) & 07777u) | (required_bits & ~mask);
    // Renaming over another user's file would make it the user's own, with the user's
    // group; over a device or a pipe, it would put a plain file in its place.
    if (!is_link && S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
        if (make_temporary()) return;
        // A folder the user may not write: the file is written as open would write it.
        if (errno != EACCES && errno != EPERM && errno != EROFS) return;
    }
    if (!clear_non_blocking(target.fd)) return;
    m_file = open_memstream(&m_text, &m_text_size);
    if (m_file != nullptr) m_in_place = target.release();
}

bool replacement_file::make_temporary() {
    m_temporary = temporary_template(m_target);
    const int fd = mkstemp(m_temporary.data());
    if (fd < 0) {
        const int error = errno;
        m_temporary.clear();
        errno = error;
        return false;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    m_file = fdopen(fd, "w");
    if (m_file == nullptr) close(fd);
    return m_file != nullptr;
}

replacement_file::~replacement_file() {
    if (m_file != nullptr) std::fclose(m_file);
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    if (m_in_place >= 0) close(m_in_place);
    std::free(m_text);
}

bool replacement_file::write_in_place() {
    struct stat status {};
    if (fstat(m_in_place, &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return write_all(m_in_place, m_text, m_text_size, false);
    // Written over the old text and then cut to length: the blocks it already has are
    // rewritten first, so a full disk is met, if at all, only past the old length.
    if (!write_all(m_in_place, m_text, m_text_size, true) ||
        ftruncate(m_in_place, static_cast<off_t>(m_text_size)) != 0)
        return false;
    // A linked program must run; a file the user does not own keeps its mode, as it would
    // under open.
    if ((static_cast<unsigned>(status.st_mode) & 07777u) != m_mode)
        fchmod(m_in_place, static_cast<mode_t>(m_mode));
    return true;
}

bool replacement_file::commit() {
    const bool written = std::ferror(m_file) == 0;
    const bool permitted =
        !m_temporary.empty() ? fchmod(fileno(m_file), static_cast<mode_t>(m_mode)) == 0 : true;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!written || !closed || !permitted) return false;
    if (m_in_place >= 0) {
        const bool done = write_in_place();
        const int fd = std::exchange(m_in_place, -1);
        return close(fd) == 0 && done;
    }
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) return false;
    m_temporary.clear();
    return true;
}

bool make_path(char (&path)[host_path_size], const char* name, const char* extension) {
    path[0] = '\0';
    const std::size_t length = std::strlen(name);
    if (length >= PATH_MAX) return false;
    std::memcpy(path, name, length + 1);
    add_default_extension(path, host_path_size, extension);
    if (host_takes(path)) return true;
    path[0] = '\0';
    return false;
}

bool program_path(char (&path)[host_path_size], const char* name) {
    if (!make_path(path, name, ".bas")) return false;
    struct stat status {};
    if (std::strcmp(path, name) != 0 && stat(path, &status) != 0 && errno == ENOENT &&
        stat(name, &status) == 0 && S_ISFIFO(status.st_mode))
        std::strcpy(path, name);
    return true;
}

}  // namespace morvenix
