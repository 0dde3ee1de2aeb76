#pragma once
// Small owners shared by the shell's units: open files and the path buffer that every
// file-naming command fills.
#include <climits>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "base/saved_value.h"
#include "base/settings.h"

namespace morvenix {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens a file to be read as typed lines, close-on-exec, with `extra_flags` added to the
// open (O_NOFOLLOW for the edit buffer). A directory opens on Linux but reads as nothing; it
// is refused, so that a load or chain of one fails before the program is cleared. A pipe
// with no writer yet is waited on until its writer sends data or hangs up; a Break ends the
// wait with the Break error.
file_handle open_for_reading(const char* path, int extra_flags = 0);
// Closes a file that was written; false when a write or the close itself failed.
bool close_after_writing(file_handle& file);
// The file a save or link writes, opened as open #n, "w" opens it: a link is followed as
// the kernel follows it, and a file the user may not write is refused. A plain file of the
// user's in a folder the user may write is written under an unpredictable temporary name
// beside it and renamed over it only once complete, so that a failed write leaves the old
// file as it was and a new file appears only whole. Anything else (a link, another user's
// file, a file in a folder the user cannot write, a device, a pipe) is written in place,
// and only once the whole text is there.
class replacement_file {
public:
    // get() is null when the target may not be written or the temporary cannot be made.
    // A replaced file keeps its permissions plus `required_bits`, a new file has
    // `new_mode`; both less the umask.
    replacement_file(const char* path, unsigned new_mode, unsigned required_bits);
    ~replacement_file();  // a temporary never put in place is removed
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    std::FILE* get() const { return m_file; }
    // Puts the text in place; false when a write, the close or the rename failed, and then
    // a replaced target is untouched.
    bool commit();

private:
    bool make_temporary();
    bool write_in_place();

    std::string m_target, m_temporary;
    std::FILE* m_file = nullptr;
    int m_in_place = -1;  // the target itself, written at commit from m_text
    char* m_text = nullptr;
    std::size_t m_text_size = 0;
    unsigned m_mode = 0;
};

// Room for the longest name the host takes and an extension added to it.
constexpr std::size_t host_path_size = PATH_MAX + 16;
// The name with the extension added when its last component has none. False when the
// result is longer than the host takes (a component over NAME_MAX bytes, or the whole name
// over PATH_MAX): a name is never cut, so two long names never come to name one file.
bool make_path(char (&path)[host_path_size], const char* name, const char* extension);
// The file a load, merge, chain or file argument reads: make_path with ".bas", except that
// where no such file exists and the name as given is a pipe (the shell's <(...) names one
// without any extension), the pipe is read.
bool program_path(char (&path)[host_path_size], const char* name);

}  // namespace morvenix
