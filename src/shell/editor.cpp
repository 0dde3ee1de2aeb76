// edit [range]: the lines go through the external editor named by EDITOR and are read
// back like typed lines.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/lexer.h"
#include "base/errors.h"
#include "platform/platform.h"
#include "shell/command_loop.h"
#include "shell/commands.h"
#include "shell/runner.h"
#include "shell/shell_support.h"

namespace morvenix {

namespace {

constexpr char temp_file_name[] = "morvenix.tmp";

// The temporary file is removed however the edit ends.
class temp_file {
public:
    temp_file() = default;
    ~temp_file() { std::remove(temp_file_name); }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
};

void run_editor(const char* editor) {
    const std::string command = std::string(editor) + " " + temp_file_name;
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
    file_handle out{std::fopen(temp_file_name, "w")};
    if (!out) report_error(error_cannot_open_file);
    const temp_file removed_at_end;
    const char next = *t.next_char;
    const bool whole_program = next == '\n' || next == '\0';
    write_listing(t, out.get());
    if (!close_after_writing(out)) report_error(error_io);
    run_editor(editor);
    file_handle in = open_for_reading(temp_file_name, "r");
    if (!in) report_error(error_cannot_open_file);
    // After a whole-program edit the program is exactly what the editor saved.
    if (whole_program) new_program();
    process_file(temp_file_name, in.get());
}

}  // namespace morvenix
