// The shell's file owners: reading that refuses a directory, writing that reports a lost
// write, and replacement of a file only once the new one is complete.
#include "shell/shell_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "shell/command_loop.h"
#include "shell/startup.h"

namespace morvenix {

file_handle open_for_reading(const char* path, const char* mode) {
    if (command_loop.file_depth >= max_file_depth) return nullptr;
    file_handle file{std::fopen(path, mode)};
    struct stat status {};
    if (file && (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode)))
        file.reset();
    return file;
}

bool close_after_writing(file_handle& file) {
    const bool written = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && written;
}

replacement_file::replacement_file(const char* path, unsigned new_mode, unsigned required_bits)
    : m_target(path) {
    // A link is followed, so that the file it names is replaced and the link stays.
    struct stat status {};
    if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* real = realpath(path, nullptr); real != nullptr) {
            m_target = real;
            std::free(real);
        }
    }
    const mode_t mask = umask(0);
    umask(mask);
    if (stat(m_target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return;
        // A device or a pipe is written as it is: renaming over it would put a plain file in
        // its place.
        if (!S_ISREG(status.st_mode)) {
            m_file = std::fopen(m_target.c_str(), "w");
            return;
        }
        m_mode = (static_cast<unsigned>(status.st_mode) & 07777u) | (required_bits & ~mask);
    } else {
        m_mode = new_mode & ~mask;
    }
    m_temporary = m_target + ".XXXXXX";
    const int fd = mkstemp(m_temporary.data());
    if (fd < 0) {
        m_temporary.clear();
        return;
    }
    m_file = fdopen(fd, "w");
    if (m_file == nullptr) close(fd);
}

replacement_file::~replacement_file() {
    if (m_file != nullptr) std::fclose(m_file);
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
}

bool replacement_file::commit() {
    const bool written = std::ferror(m_file) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (m_temporary.empty()) return written && closed;
    if (!written || !closed || chmod(m_temporary.c_str(), static_cast<mode_t>(m_mode)) != 0 ||
        std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return false;
    m_temporary.clear();
    return true;
}

void make_path(char (&path)[path_size], const char* name, const char* extension) {
    std::size_t length = 0;
    for (; length + 1 < path_size && name[length] != '\0'; ++length) path[length] = name[length];
    path[length] = '\0';
    add_default_extension(path, path_size, extension);
}

}  // namespace morvenix
