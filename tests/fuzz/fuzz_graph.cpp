// The graphics server's request handler on arbitrary parameter blocks: each 28 bytes of the
// input are one call (function code, error word, twelve argument words), handled in turn on
// one picture, as the server does for whatever the interpreter leaves in the block. No call
// may read or write outside the picture's buffers or the block.
#include <algorithm>
#include <array>
#include <cstring>

#include "graph/graph_state.h"

namespace {

morvenix::graph_state& picture() {
    static morvenix::graph_state state;
    static const bool ready = morvenix::graph_init(state, morvenix::default_font_directory());
    (void)ready;
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvenix;
    graph_state& state = picture();
    set_mode(state, 3);  // every input starts from text mode, with an empty get buffer
    std::array<std::uint8_t, block_size> block{};
    for (std::size_t at = 0; at + block_size <= size; at += block_size) {
        std::memcpy(block.data(), data + at, block_size);
        const std::uint16_t code = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
        // Map files are written and read in the folder the server is given; not here.
        if (code == static_cast<std::uint16_t>(graph_function::mapload) ||
            code == static_cast<std::uint16_t>(graph_function::mapsave))
            continue;
        handle_request(state, std::span<std::uint8_t, block_size>(block));
    }
    return 0;
}
