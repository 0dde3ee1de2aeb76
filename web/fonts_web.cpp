// The cell fonts in a web page: extracted when the page is built (web/font_data.cpp) into
// one plain file, the 8-, 14- and 16-line fonts one after the other, 256 glyphs each.
#include <cstdio>

#include "graph/graph_state.h"

namespace morvenix {

cell_font load_psf_font(const std::string&) {
    return {};
}

cell_font load_pixel_font(const std::string&, int) {
    return {};
}

std::array<cell_font, 3> load_cell_fonts(const std::string& font_path) {
    std::array<cell_font, 3> fonts;
    std::FILE* in = std::fopen(font_path.c_str(), "rb");
    if (in == nullptr) return fonts;
    const std::int16_t heights[] = {8, 14, 16};
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        std::vector<std::uint8_t> rows(256 * static_cast<std::size_t>(heights[i]));
        if (std::fread(rows.data(), 1, rows.size(), in) != rows.size()) break;
        fonts[i].height = heights[i];
        fonts[i].rows = std::move(rows);
    }
    std::fclose(in);
    return fonts;
}

std::string default_font_directory() {
    return "/morvenix/fonts.bin";
}

}  // namespace morvenix
