#pragma once
// Small owners shared by the shell's units: open files and the path buffer that every
// file-naming command fills.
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

// A directory opens on Linux but reads as nothing; it is refused, so that a load or chain of
// one fails before the program is cleared.
file_handle open_for_reading(const char* path, const char* mode);
// Closes a file that was written; false when a write or the close itself failed.
bool close_after_writing(file_handle& file);
// A file written under a temporary name beside its target and renamed over it only once
// complete, so that a failed write leaves the old file as it was. A target that is not a
// plain file (a device, a pipe) is written directly.
class replacement_file {
public:
    // get() is null when the temporary cannot be made (or the target is a directory). The
    // result takes the old file's permissions plus `required_bits`, or for a new file
    // `new_mode`; both less the umask.
    replacement_file(const char* path, unsigned new_mode, unsigned required_bits);
    ~replacement_file();   // a temporary never put in place is removed
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    std::FILE* get() const { return m_file; }
    // Closes the temporary and puts it in place; false when a write, the close or the
    // rename failed, and then the target is untouched.
    bool commit();

private:
    std::string m_target, m_temporary;
    std::FILE* m_file = nullptr;
    unsigned m_mode = 0;
};
// The name, cut to the path buffer, with the extension added when its last component has none.
void make_path(char (&path)[path_size], const char* name, const char* extension);

}  // namespace morvenix
