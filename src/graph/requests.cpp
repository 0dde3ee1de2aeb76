// One call from the parameter block: function code and argument words in, error word and
// (for config) five result words out.
#include <cstring>

#include "graph/graph_state.h"

namespace morvenix {

namespace {

// Turns one request block into a call on the graphics state and stores the outcome in the same
// block. handle_request copies the block, decodes the words as little-endian and signed, and
// passes them to perform, which picks the drawing, text or map routine for the code. Error codes
// travel back as return values, and handle_request alone stores them; only the config branch
// writes to the block directly.
constexpr std::int16_t adapter_bits = 8;  // VGA

using far_channel::argument_at;
using far_channel::argument_words;

// Words at byte offsets of the block.
std::int16_t word_at(const std::uint8_t* b, std::size_t at) {
    // The shift binds tighter than the OR: bytes 34h, 12h give 1234h, and FFh, FFh give -1.
    return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
}
void put_word(std::span<std::uint8_t, block_size> block, std::size_t at, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    block[at] = static_cast<std::uint8_t>(v & 0xFF);
    block[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The order of the tests matters: private codes, the range check, the two calls allowed in a text
// mode, then the drawing calls. `a` must hold at least five words.
std::int16_t perform(graph_state& s, std::uint16_t code, const std::int16_t* a,
                     std::span<std::uint8_t, block_size> block) {
    if (code == far_channel::private_code::text_char) {
        text_char(s, a[0], a[1], a[2], a[3]);
        return graph_error::none;
    }
    if (code == far_channel::private_code::text_scroll) {
        text_scroll(s, a[0], a[1], a[2], a[3], a[4]);
        return graph_error::none;
    }
    // The code is unsigned, so a word of -1 arrives as 65535 and is refused here, before the cast
    // to the enum.
    if (code > static_cast<std::uint16_t>(graph_function::put)) return graph_error::graphics;
    const auto f = static_cast<graph_function>(code);
    if (f == graph_function::mode) return set_mode(s, a[0]);
    if (f == graph_function::config) {
        const bool text = graph_in_text(s);
        put_word(block, argument_at(0), adapter_bits);
        // In a text mode the answer is 3 and s.mode is not read.
        put_word(block, argument_at(1), text ? 3 : s.mode->number);
        put_word(block, argument_at(2), s.width);
        put_word(block, argument_at(3), s.height);
        put_word(block, argument_at(4), s.colours);
        return graph_error::none;
    }
    // In a text mode nothing else has a picture to work on.
    if (graph_in_text(s)) return graph_error::graphics;
    switch (f) {
        case graph_function::box:
            return draw_box(s, a[0], a[1], a[2], a[3], a[4]);
        case graph_function::circle:
            return draw_circle(s, a[0], a[1], a[2], a[3], a[4]);
        case graph_function::clip:
            set_clip(s, a[0], a[1], a[2], a[3]);
            return graph_error::none;
        case graph_function::color:
            return set_colour(s, a[0], a[1]);
        case graph_function::fill:
            return flood_fill(s, a[0], a[1], a[2]);
        case graph_function::get:
            get_block(s, a[0], a[1], a[2], a[3]);
            return graph_error::none;
        case graph_function::lineto:
            // The line starts at the old position, so the position moves only after drawing; the
            // other way round it would shrink to a point.
            draw_line(s, s.x, s.y, a[0], a[1]);
            s.x = a[0], s.y = a[1];
            return graph_error::none;
        case graph_function::mapload:
            return map_load(s, a[0]);
        case graph_function::mapsave:
            return map_save(s, a[0]);
        case graph_function::moveto:
            s.x = a[0], s.y = a[1];
            return graph_error::none;
        case graph_function::pixel:
            draw_pixel(s, a[0], a[1]);
            return graph_error::none;
        case graph_function::put:
            return put_block(s, a[0], a[1], a[2]);
        default:
            return graph_error::graphics;
    }
}

}  // namespace

void handle_request(graph_state& state, std::span<std::uint8_t, block_size> block) {
    // One copy of the block, so every word is read once whatever the other side does.
    std::uint8_t in[block_size];
    std::memcpy(in, block.data(), block_size);
    std::int16_t args[argument_words];
    for (std::size_t i = 0; i < argument_words; ++i) args[i] = word_at(in, argument_at(i));
    const auto code = static_cast<std::uint16_t>(word_at(in, far_channel::code_at));
    // perform runs before put_word stores anything, so the error word is written after any config
    // results.
    put_word(block, far_channel::error_at, perform(state, code, args, block));
}

}  // namespace morvenix
