// edit [range]: the lines go through the external editor named by EDITOR and are read
// back like typed lines.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "compiler/lexer.h"
#include "platform/platform.h"
#include "shell/command_loop.h"
#include "shell/commands.h"
#include "shell/runner.h"
#include "shell/shell_support.h"

namespace morvenix {

namespace {

constexpr char temp_file_name[] = "morvenix.tmp";

// The edit buffer lives in a folder of its own that only the user may enter, so that no one
// else can plant a link in its place, read it, or change it while the editor runs. The
// folder goes, with whatever the editor left in it (a backup, a swap file), however the
// edit ends.
class edit_folder {
public:
    edit_folder() {
        const char* base = std::getenv("TMPDIR");
        if (base == nullptr || base[0] == '\0') base = "/tmp";
        m_folder = std::string(base) + "/morvenix-XXXXXX";
        if (mkdtemp(m_folder.data()) == nullptr) m_folder.clear();
    }
    ~edit_folder() {
        if (m_folder.empty()) return;
        if (DIR* folder = opendir(m_folder.c_str())) {
            while (const dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                if (unlinkat(dirfd(folder), name.c_str(), 0) != 0)
                    unlinkat(dirfd(folder), name.c_str(), AT_REMOVEDIR);
            }
            closedir(folder);
        }
        rmdir(m_folder.c_str());
    }
    edit_folder(const edit_folder&) = delete;
    edit_folder& operator=(const edit_folder&) = delete;
    bool made() const { return !m_folder.empty(); }
    std::string buffer_path() const { return m_folder + "/" + temp_file_name; }

private:
    std::string m_folder;
};

// The path as one word for the command processor, whatever $TMPDIR holds.
std::string quoted(const std::string& path) {
    std::string word = "'";
    for (const char c : path) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

void run_editor(const char* editor, const std::string& path) {
    const std::string command = std::string(editor) + " " + quoted(path);
    const host_command_scope terminal;
    // The editor's own status says nothing about the file: it is read back either way.
    [[maybe_unused]] const int status = std::system(command.c_str());
}

}  // namespace

void command_edit(token& t) {
    if (dos_busy()) report_error(error_dos_busy);
    const char* const editor = std::getenv("EDITOR");
    if (editor == nullptr) {
        print_with_line("No EDITOR environment variable");
        return;
    }
    const edit_folder folder;
    if (!folder.made()) report_error(error_cannot_open_file);
    const std::string path = folder.buffer_path();
    file_handle out{nullptr};
    if (const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        fd >= 0) {
        out.reset(fdopen(fd, "w"));
        if (!out) close(fd);
    }
    if (!out) report_error(error_cannot_open_file);
    const char next = *t.next_char;
    const bool whole_program = next == '\n' || next == '\0';
    write_listing(t, out.get());
    if (!close_after_writing(out)) report_error(error_io);
    run_editor(editor, path);
    // Read back by name, as an editor that saves by renaming leaves it, but never through
    // a link.
    file_handle in = open_for_reading(path.c_str(), O_NOFOLLOW);
    if (!in) report_error(error_cannot_open_file);
    // After a whole-program edit the program is exactly what the editor saved.
    if (whole_program) new_program();
    process_file(temp_file_name, in.get());
}

}  // namespace morvenix
