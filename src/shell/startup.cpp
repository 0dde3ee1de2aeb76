// Start-up: the argument vector, options, the tables, the banner, the file arguments, and
// then the console's command loop.
#include "shell/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/host.h"
#include "base/program_text.h"
#include "base/symbol_table.h"
#include "compiler/pcode.h"
#include "compiler/statements.h"
#include "console/files.h"
#include "console/graphics.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "engine/arrays.h"
#include "engine/run_loop.h"
#include "engine/trapping.h"
#include "platform/platform.h"
#include "resident/resident.h"
#include "shell/builtin_table.h"
#include "shell/command_loop.h"
#include "shell/commands.h"
#include "shell/runner.h"
#include "shell/shell_support.h"
#include "shell/standalone.h"

namespace morvenix {

namespace {

constexpr char usage_text[] = "\nUsage: morvenix [-d<n>] [-p<n>] [-s<n>] [-n] [<files>]\n";
constexpr char banner[] = "Morvenix, Version 2.2\n";
constexpr char version_text[] = "morvenix 2.2\n";
constexpr char option_table[] =
    "\n"
    "  -d<n>      room for n DATA items (default 100)\n"
    "  -p<n>      room for n p-code instructions (default 750)\n"
    "  -s<n>      symbol table entries, 15 of them reserved (default 175)\n"
    "  -n         unnumbered mode: program lines carry no line numbers\n"
    "  -z         print a line each time an error trap is taken\n"
    "  -r FILE    run FILE as a script: the arguments after it are its own, no banner\n"
    "             nor prompt, and the status tells how it ended (0, 1 error, 130 Break)\n"
    "  --mute     the speaker stays silent: no audio device, no bell\n"
    "  -h, --help show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Each file (default extension .bas) is read as if typed, then the console.\n";

// Written before the screen exists, so it goes to the standard output stream directly. What
// was wrong goes to standard error first, where a script's caller looks for it.
[[noreturn]] void usage(const char* what, const char* argument) {
    std::fprintf(stderr, "morvenix: %s%s\n", what, argument);
    std::fputs(usage_text, stdout);
    std::exit(1);
}

[[noreturn]] void help() {
    std::fputs(usage_text, stdout);
    std::fputs(option_table, stdout);
    std::exit(0);
}

// The long options every command-line tool answers, and -h; they end the process at once.
void long_option(const char* argument) {
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) help();
    if (std::strcmp(argument, "--version") == 0) {
        std::fputs(version_text, stdout);
        std::exit(0);
    }
}

// The letters of one "-..." argument, up to an 'r', which starts the script. The sizes are
// not validated: a size too small for its table leaves a table that holds nothing, and its
// first use reports the error.
void parse_option(const char* argument) {
    if (std::strcmp(argument, "--mute") == 0) {
        set_speaker_sound(speaker_sound::mute);
        return;
    }
    if (argument[1] == '-') usage("unknown option ", argument);
    for (const char* p = argument + 1; *p != '\0'; ++p) {
        switch (*p) {
            case 'n':
                base.settings.numbered_mode = 0;
                break;
            case 'z':
                base.settings.trap_debug = 1;
                break;
            case 'd':
                base.settings.data_capacity = decimal_value(p + 1);
                return;
            case 'p':
                base.settings.pcode_capacity = decimal_value(p + 1);
                return;
            case 's':
                base.settings.symbol_capacity = decimal_value(p + 1);
                return;
            case 'h':
                help();
            case 'r':
                return;
            default: {
                const char letter[] = {'-', *p, '\0'};
                usage("unknown option ", letter);
            }
        }
    }
}

bool is_option(const char* argument) {
    return argument[0] == '-';
}

// The argument that holds -r, or 0. A size letter takes the rest of its argument and a long
// option holds no letters, so neither is searched for it.
int script_option(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!is_option(argv[i]) || argv[i][1] == '-') continue;
        for (const char* p = argv[i] + 1; *p != '\0' && std::strchr("dps", *p) == nullptr; ++p)
            if (*p == 'r') return i;
    }
    return 0;
}

// The script's own argument vector, its file first: the rest of the -r argument ("-rprog"),
// or else the argument after it. argv may be changed in place (as main's may), so the file
// of "-rprog" gets a slot of its own.
char** script_arguments(int argc, char** argv, int at, int& count) {
    const char* r = std::strchr(argv[at] + 1, 'r');
    if (r[1] != '\0') {
        argv[at] = const_cast<char*>(r + 1);
    } else {
        ++at;
        if (at >= argc) usage("option -r needs a file", "");
    }
    count = argc - at;
    return argv + at;
}

// A script's messages go to standard error, so that its output holds only what it prints;
// on the terminal's screen they are shown as in a session.
void script_write(const char* text) {
    if (platform_draws_screen()) {
        console_write(text);
        return;
    }
    // What the program printed before comes first, where both streams end up together.
    std::fflush(stdout);
    std::fputs(text, stderr);
}

// An untrapped error ends a script or a linked program at once: status 1, or 130 for a
// Break, as a shell reports a command that Ctrl-C stopped. Once resident, its pop-ups'
// prompt takes errors as a session does.
void unwind_and_end_run() {
    const std::int16_t number = engine.trap.error_number;
    const std::int16_t line = engine.run.current_line;
    unwind_after_error();
    if (resident.resident != 0) return;
    const int status = end_session(number == error_break ? 130 : 1);
    // The screen showed the message and stays on the terminal; standard error sent
    // elsewhere gets it too, now that the screen has been left.
    if (base.settings.mode == run_mode::script && platform_draws_screen() &&
        isatty(STDERR_FILENO) == 0) {
        std::fputs(error_message(number), stderr);
        if (line == -1)
            std::fputs("\n", stderr);
        else
            std::fprintf(stderr, " in %d.\n", line);
    }
    std::exit(status);
}

}  // namespace

void add_default_extension(char* name, std::size_t capacity, const char* extension) {
    if (capacity == 0) return;
    std::size_t length = 0;
    while (length + 1 < capacity && name[length] != '\0') ++length;
    name[length] = '\0';
    std::size_t component = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] == '/' || name[i] == '\\') component = i + 1;
    if (std::memchr(name + component, '.', length - component) != nullptr) return;
    // An over-long name keeps as much of the extension as fits.
    for (const char* e = extension; *e != '\0' && length + 1 < capacity; ++e) name[length++] = *e;
    name[length] = '\0';
}

namespace {

// What the lower layers ask of the interpreter as a whole.
const host interpreter_host = {
    .machine =
        {
            .input_ended = quit_interpreter,
            .keep_resident = keep_resident_entry,
            .bios_character = graphics_bios_character,
            .bios_scroll = graphics_bios_scroll,
        },
    .write = console_write,
    .current_line = [] { return engine.run.current_line; },
    .divert_error = divert_to_handler,
    .abandon_compile = empty_for_stack,
    .unwind_after_error = unwind_after_error,
    .builtins = builtin_table.data(),
    .run_command = run_command_while_compiling,
    .clear = full_reset,
    .program_running = [] { return engine.run.run_depth > 0; },
    .echo_typing = [] { return true; },
    // A pop-up gives the user this prompt on the console.
    .console_session = [] { process_file("stdin", stdin); },
    .session_ending = [](int) {},
};

const host linked_host = [] {
    host h = interpreter_host;
    h.unwind_after_error = unwind_and_end_run;
    return h;
}();

const host script_host = [] {
    host h = linked_host;
    h.write = script_write;
    h.echo_typing = platform_draws_screen;
    return h;
}();

}  // namespace

void connect_layers() {
    switch (base.settings.mode) {
        case run_mode::session:
            install_host(interpreter_host);
            break;
        case run_mode::script:
            install_host(script_host);
            break;
        case run_mode::linked:
            install_host(linked_host);
            break;
    }
}

void initialise_tables() {
    connect_layers();
    platform_init();
    screen_init();
    symbol_table_init(base.settings.symbol_capacity);
    pcode_init(base.settings.pcode_capacity);
    data_items_init(base.settings.data_capacity);
}

void interpreter_reset() {
    console_reset();
    base_reset();
    engine_reset();
    compiler_reset();
    shell = shell_state{};
    initialise_tables();
}

namespace {

// A script is named as a command names it: its name as given when that is a file, else with
// the default extension, as a file argument is.
bool script_path(char (&path)[host_path_size], const char* name) {
    struct stat status {};
    if (std::strlen(name) < PATH_MAX && stat(name, &status) == 0 && !S_ISDIR(status.st_mode)) {
        std::strcpy(path, name);
        return true;
    }
    return program_path(path, name);
}

// The file a file argument or a script names, open, or the process ended with the message.
file_handle open_file_argument(char (&path)[host_path_size], const char* name) {
    const bool script = base.settings.mode == run_mode::script;
    file_handle file;
    if (script ? script_path(path, name) : program_path(path, name)) {
        // No command loop takes an error yet: a Break while a pipe waits for its writer
        // (reported as it is raised) ends the start as a file that cannot be read.
        try {
            file = open_for_reading(path);
        } catch (const command_return&) {
        }
    }
    if (file) return file;
    // An over-long name is shown as it was given: nothing was added to it.
    const char* shown = path[0] != '\0' ? path : name;
    if (!script) console_printf("Cannot open %s for reading.\n", shown);
    platform_shutdown();
    // After the screen is left, where the terminal shows it.
    if (script) std::fprintf(stderr, "Cannot open %s for reading.\n", shown);
    std::exit(1);
}

// -r: the file read as a session reads one, with no banner and no prompt; then the program
// runs, unless a line of the file ran it already, and the process ends.
[[noreturn]] void run_script(const char* name) {
    initialise_tables();
    char path[host_path_size];
    file_handle file = open_file_argument(path, name);
    process_file(path, file.get());
    file.reset();
    if (!shell.runner.program_started) {
        // Resident by the time an error comes, the error was reported as a session reports one.
        try {
            run_immediate("run\n");
        } catch (const command_return&) {
        }
    }
    quit_interpreter();
}

}  // namespace

void load_file_argument(const char* name) {
    char path[host_path_size];
    const file_handle file = open_file_argument(path, name);
    process_file(path, file.get());
}

int interpreter_main(int argc, char** argv) {
    base.settings.saved_argc = argc;
    base.settings.saved_argv = argv;
    // The speaker plays through the audio device, a linked program's too.
    set_speaker_sound(speaker_sound::device);
    standalone_start();
    // Everything after a script's file is the script's own, never an option.
    const int script_at = script_option(argc, argv);
    const int options_end = script_at > 0 ? script_at + 1 : argc;
    // Every option applies before any file is loaded, wherever it stands.
    for (int i = 1; i < options_end; ++i) long_option(argv[i]);
    for (int i = 1; i < options_end; ++i)
        if (is_option(argv[i])) parse_option(argv[i]);
    if (script_at > 0) {
        for (int i = 1; i < script_at; ++i)
            if (!is_option(argv[i])) usage("only options may stand before -r: ", argv[i]);
        base.settings.saved_argv =
            script_arguments(argc, argv, script_at, base.settings.saved_argc);
        base.settings.mode = run_mode::script;
        run_script(base.settings.saved_argv[0]);
    }
    initialise_tables();
    console_write(banner);
    for (int i = 1; i < argc; ++i) {
        if (is_option(argv[i])) continue;
        if (i > 1) new_program();
        load_file_argument(argv[i]);
    }
    process_file("stdin", stdin);
    quit_interpreter();
}

}  // namespace morvenix
