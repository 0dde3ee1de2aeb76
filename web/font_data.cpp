// Writes what the web page draws its screens with, as one plain file taken from the native
// sources when the page is built: the graphics server's cell fonts (8-, 14- and 16-line,
// 256 glyphs each in code page 437 order, a byte a row, bit 7 leftmost), then the Unicode
// character of each code page 437 byte (256 little-endian 16-bit words, for the text the
// page mirrors), then the PC's 16 colours (red, green, blue bytes).
// Usage: font_data OUTPUT
#include <cstdio>
#include <vector>

#include "graph/graph_state.h"
#include "platform/pc_colours.h"
#include "platform/platform.h"

namespace {

char32_t decode_utf8(const char* s, std::size_t n) {
    const auto b = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i]));
    };
    if (n == 1) return b(0);
    if (n == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace morvenix;
    if (argc != 2) {
        std::fprintf(stderr, "usage: font_data OUTPUT\n");
        return 2;
    }
    const auto fonts = load_cell_fonts(default_font_directory());
    std::vector<unsigned char> out;
    const int heights[] = {8, 14, 16};
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i].loaded() || fonts[i].height != heights[i]) {
            std::fprintf(stderr, "font_data: no %d-line font (install fonts-pc)\n", heights[i]);
            return 1;
        }
        out.insert(out.end(), fonts[i].rows.begin(), fonts[i].rows.end());
    }
    for (int ch = 0; ch < 256; ++ch) {
        char utf8[4];
        const std::size_t n = cp437_to_utf8(static_cast<std::uint8_t>(ch), utf8);
        const char32_t code = ch == 0 ? U' ' : decode_utf8(utf8, n);
        out.push_back(static_cast<unsigned char>(code & 0xFF));
        out.push_back(static_cast<unsigned char>(code >> 8));
    }
    for (const rgb& colour : pc_colours) out.insert(out.end(), {colour.r, colour.g, colour.b});
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
