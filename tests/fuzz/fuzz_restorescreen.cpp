// restorescreen on arbitrary bytes, in a window chosen by the first bytes: a short or
// damaged image restores what fits and never reads or writes outside its buffer or the
// screen.
#include <algorithm>
#include <vector>

#include "console/screen.h"
#include "console/snapshot.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvenix;
    platform_init();
    console.screen = screen_state{};
    screen_init();
    if (size >= 4) {
        // Any edges at all, inverted and off-screen ones included, as a program may set them.
        const window_edge edges[] = {window_edge::top, window_edge::left, window_edge::bottom,
                                     window_edge::right};
        for (int i = 0; i < 4; ++i) set_window_edge(edges[i], static_cast<std::int8_t>(data[i]));
        data += 4;
        size -= 4;
    }
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<std::uint8_t> image(data, data + size);
    restore_window(image.data(), image.size());
    std::vector<std::uint8_t> saved(
        static_cast<std::size_t>(std::max<std::int16_t>(snapshot_size(), 0)));
    if (!saved.empty()) save_window(saved.data());
    restore_window(saved.data(), saved.size());
    return 0;
}
