#pragma once
// What a far call to the graphics server carries: the function codes, the parameter
// block's words and the error numbers it ends with. Shared by the interpreter and the
// server, as far_channel.h is, and includes nothing of either.
#include <cstddef>
#include <cstdint>

namespace morvenix::far_channel {

// Function codes of the fourteen graphics built-ins.
enum class graph_function : std::uint16_t {
    box = 0,
    circle = 1,
    clip = 2,
    color = 3,
    config = 4,
    fill = 5,
    get = 6,
    lineto = 7,
    mapload = 8,
    mapsave = 9,
    mode = 10,
    moveto = 11,
    pixel = 12,
    put = 13,
};

// Codes the interpreter sends besides the graphics functions. The arguments are in the
// argument words as usual.
namespace private_code {
// The BIOS wrote one character: row, column, character (code page 437), attribute.
constexpr std::uint16_t text_char = 0x100;
// The BIOS scrolled or cleared cells: top, left, bottom, right (inclusive, in cells),
// lines (above 0: up by that many; below 0: down; 0: clear the whole rectangle).
constexpr std::uint16_t text_scroll = 0x101;
}  // namespace private_code

// Argument word 0 of mode for the default (text) mode; the interpreter sends it as it quits.
constexpr std::int16_t mode_default = -1;

// The graphics area: graph_entry (offset word, segment word), then the parameter block.
// Offsets are in bytes; words are 16-bit little-endian.
constexpr std::size_t entry_at = 0;
constexpr std::size_t entry_size = 4;
constexpr std::size_t block_offset = entry_at + entry_size;
// In the block: the function code, the error word (written by the server on every call),
// then the argument words (for config, its results after the call).
constexpr std::size_t code_at = 0;
constexpr std::size_t error_at = 2;
constexpr std::size_t argument_words = 12;
constexpr std::size_t argument_at(std::size_t word) {
    return 4 + 2 * word;
}
constexpr std::size_t block_size = argument_at(argument_words);
constexpr std::size_t area_size = block_offset + block_size;
static_assert(block_size == 28 && area_size == 32);

// The interpreter's error numbers a graphics call ends with. The server answers with
// any of them but cannot_load, which the interpreter raises when no server starts.
namespace graph_error {
constexpr std::int16_t none = 0;
constexpr std::int16_t cannot_open = 20;
constexpr std::int16_t io_error = 29;
constexpr std::int16_t cannot_load = 32;
constexpr std::int16_t graphics = 36;
constexpr std::int16_t out_of_memory = 39;
}  // namespace graph_error

}  // namespace morvenix::far_channel
