// Standalone executables: link writes a copy of this executable that carries the program;
// standalone_start finds the filled block at start-up and runs the program it carries.
#include "shell/standalone.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/errors.h"
#include "base/symbol_table.h"
#include "compiler/lexer.h"
#include "console/screen.h"
#include "platform/platform.h"
#include "shell/command_loop.h"
#include "shell/commands.h"
#include "shell/shell_support.h"
#include "shell/startup.h"

namespace morvenix {

// The marker and the link block, side by side in initialised data. The marker bytes must
// occur exactly once in the executable file, so they are written only here, and every
// comparison reads them from this array at run time (volatile keeps the compiler from
// copying them into the code). As built, the block's symbol capacity of 0 says that no
// program is appended.
[[gnu::used]] volatile std::uint8_t link_image[16] = {
    'p', 'b', '1', 'p', 'b', 0,              // link_marker
    0,   0,   1,   0,   2,   0, 3, 0, 0, 0,  // link_block: symbol and p-code capacity, mode, length
};

namespace {

constexpr std::size_t marker_size = 6;
constexpr std::size_t block_size = 10;
constexpr char own_executable_path[] = "/proc/self/exe";
constexpr char fallback_name[] = "morvenix.exe";

using link_block = std::array<std::uint8_t, block_size>;

std::int16_t block_word(std::size_t offset) {
    const auto low = static_cast<unsigned>(link_image[marker_size + offset]);
    const auto high = static_cast<unsigned>(link_image[marker_size + offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::uint32_t block_offset() {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(link_image[marker_size + 6 + i]) << (8 * i);
    return value;
}

void put_word(link_block& block, std::size_t offset, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    block[offset] = static_cast<std::uint8_t>(bits & 0xFFu);
    block[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

link_block current_block(std::uint32_t own_length) {
    link_block block{};
    // The table's own size, never below the reserved entries: a block holding 0 (from -s0)
    // would make the copy start as the plain interpreter and drop its program.
    put_word(block, 0, base.symbol_table.capacity);
    put_word(block, 2, base.settings.pcode_capacity);
    put_word(block, 4, base.settings.numbered_mode);
    for (std::size_t i = 0; i < 4; ++i)
        block[6 + i] = static_cast<std::uint8_t>((own_length >> (8 * i)) & 0xFFu);
    return block;
}

std::FILE* try_open_own_executable() {
    // Close-on-exec: a standalone program reads its text from this file while it runs, and
    // the commands it starts have no business with it.
    if (std::FILE* file = std::fopen(own_executable_path, "rbe")) return file;
    // A script's saved vector is its own, its file first.
    const char* name = base.settings.mode != run_mode::script && base.settings.saved_argc > 0 &&
                               base.settings.saved_argv != nullptr
                           ? base.settings.saved_argv[0]
                           : nullptr;
    if (name == nullptr || name[0] == '\0') name = fallback_name;
    return std::fopen(name, "rbe");
}

// Writing over the running executable would destroy the file being copied.
bool is_own_executable(const char* path) {
    struct stat target {
    }, own{};
    return stat(path, &target) == 0 && stat(own_executable_path, &own) == 0 &&
           target.st_dev == own.st_dev && target.st_ino == own.st_ino;
}

// Copies the own file with every marker's block replaced; false when no marker was found
// or a read or write failed.
bool copy_with_block(std::FILE* own, std::FILE* out, const link_block& block) {
    std::size_t matched = 0;
    std::size_t skip = 0;
    bool found = false;
    for (int c = std::getc(own); c != EOF; c = std::getc(own)) {
        if (skip > 0)
            --skip;
        else
            std::putc(c, out);
        if (static_cast<std::uint8_t>(c) == link_image[matched]) {
            if (++matched == marker_size) {
                std::fwrite(block.data(), 1, block.size(), out);
                skip = block_size;
                found = true;
                matched = 0;
            }
        } else {
            matched = 0;
        }
    }
    return found && std::ferror(own) == 0 && std::ferror(out) == 0;
}

std::uint32_t file_length(std::FILE* file) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || status.st_size < 0) return 0;
    return static_cast<std::uint32_t>(status.st_size);
}

}  // namespace

std::FILE* open_own_executable() {
    std::FILE* file = try_open_own_executable();
    if (file == nullptr) report_error(error_cannot_locate);
    return file;
}

// link name [range]
void command_link(token& t) {
    char word[name_word_size];
    if (read_argument(t, word, name_word_size) == 0) report_error(error_syntax);
#ifdef __EMSCRIPTEN__
    // A web page can write no program that runs.
    report_error(error_cannot_open_file);
#endif
    char path[host_path_size];
    if (!make_path(path, word, ".exe")) report_error(error_cannot_open_file);
    if (is_own_executable(path)) report_error(error_cannot_open_file);
    // The new executable may run, whatever the old file's mode was.
    replacement_file out{path, 0755, 0111};
    if (out.get() == nullptr) report_error(error_cannot_open_file);
    const file_handle own{open_own_executable()};
    const link_block block = current_block(file_length(own.get()));
    if (!copy_with_block(own.get(), out.get(), block)) report_error(error_io);
    write_listing(t, out.get());
    std::fputs("run\nquit\n", out.get());
    if (!out.commit()) report_error(error_io);
}

void standalone_start() {
    if (block_word(0) == 0) return;
    base.settings.symbol_capacity = block_word(0);
    base.settings.pcode_capacity = block_word(2);
    base.settings.numbered_mode = block_word(4);
    base.settings.mode = run_mode::linked;
    initialise_tables();
    std::FILE* own = try_open_own_executable();
    if (own == nullptr) {
        // No command loop exists yet to take the error: it is printed and the process ends.
        console_write(error_message(error_cannot_locate));
        console_write("\n");
        platform_shutdown();
        std::exit(1);
    }
    const file_handle file{own};
    if (std::fseek(own, static_cast<long>(block_offset()), SEEK_SET) == 0)
        process_file(fallback_name, own);
    console_write("error: process_file returned.\n");
    quit_interpreter();
}

}  // namespace morvenix
