#pragma once
// The graphics server's drawing library: one picture in one video mode, the drawing calls
// that change it, and the request handler that reads a call out of the interpreter's
// parameter block. Nothing here touches SDL or the channel, so it runs in unit tests.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/graph_protocol.h"
#include "platform/pc_colours.h"

namespace morvenix {

// The function codes, the parameter block and the error numbers are the channel's.
namespace graph_error = far_channel::graph_error;
using far_channel::block_size;
using far_channel::graph_function;

enum class palette_kind : std::uint8_t { two, cga_mode4, cga_mode5, sixteen, vga256 };

struct mode_row {
    std::int16_t number;  // BIOS mode number (8 for Hercules)
    std::int16_t width, height;
    std::int16_t colours;
    palette_kind palette;
};

// Each graphics mode; any other number but a text mode is refused.
constexpr auto mode_table = std::to_array<mode_row>({
    {4, 320, 200, 4, palette_kind::cga_mode4},
    {5, 320, 200, 4, palette_kind::cga_mode5},
    {6, 640, 200, 2, palette_kind::two},
    {8, 720, 348, 2, palette_kind::two},
    {13, 320, 200, 16, palette_kind::sixteen},
    {14, 640, 200, 16, palette_kind::sixteen},
    {15, 640, 350, 2, palette_kind::two},
    {16, 640, 350, 16, palette_kind::sixteen},
    {17, 640, 480, 2, palette_kind::two},
    {18, 640, 480, 16, palette_kind::sixteen},
    {19, 320, 200, 256, palette_kind::vga256},
});
static_assert(mode_table.size() == 11);
// Buffers are sized once for the largest picture.
constexpr std::size_t max_picture_pixels = [] {
    std::size_t most = 0;
    for (const auto& m : mode_table)
        most =
            std::max(most, static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height));
    return most;
}();
static_assert(max_picture_pixels == 640 * 480);

// The full palette of a mode with colour 0 as it is: background black.
std::array<rgb, 256> base_palette(palette_kind kind);

// Text cells in graphics modes are 8 pixels wide; this many lines tall.
constexpr std::int16_t cell_height_for(std::int16_t picture_height) {
    return picture_height >= 480 ? 16 : picture_height >= 348 ? 14 : 8;
}

// One VGA font: 256 glyphs of 8 x height, indexed by code page 437 character; a row is a
// byte with bit 7 the leftmost pixel. An empty font draws nothing.
struct cell_font {
    std::int16_t height = 0;
    std::vector<std::uint8_t> rows;  // 256 * height bytes once loaded
    bool loaded() const { return !rows.empty(); }
};

struct clip_rect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // inclusive; empty when x1 > x2 or y1 > y2
};

// One scan line segment waiting in the flood fill's explicit stack.
struct fill_span {
    std::int16_t x1, x2, y, dy;
};

struct graph_state {
    const mode_row* mode = nullptr;  // null while in text mode
    int width = 0, height = 0, colours = 0;
    std::vector<std::uint8_t> pixels;  // width * height colour numbers, row by row
    int x = 0, y = 0;                  // the position lineto draws from
    int colour = 0, background = 0;
    clip_rect clip;
    // The get buffer.
    int get_width = 0, get_height = 0;
    std::vector<std::uint8_t> get_pixels;
    // Scratch for fill and circle, kept so no drawing call allocates.
    std::vector<std::uint8_t> visited;
    std::vector<fill_span> fill_stack;
    std::vector<int> half_widths;
    // Fonts for 8-, 14- and 16-line cells.
    std::array<cell_font, 3> fonts;
    // Where map files live: the interpreter's current directory ("/proc/<pid>/cwd").
    std::string map_directory = ".";
    // Raised by every call that may have changed the picture or its colours.
    std::uint32_t changes = 0;
    std::array<rgb, 256> palette{};  // as shown and saved: colour 0 is the background
};

// Sets up the buffers and loads the fonts from the folders of font_directory (missing
// fonts: no text). Starts in text mode. Returns false when memory runs out.
bool graph_init(graph_state& state, const std::string& font_directory);

// The font folders to use, separated by ':' (the PC's ROM fonts, the console fonts):
// MORVENIX_FONT_DIR when set, else the compiled default.
std::string default_font_directory();

// The calls themselves; each returns an error number or 0.
std::int16_t set_mode(graph_state& state, int number);
std::int16_t set_colour(graph_state& state, int c, int b);
void draw_pixel(graph_state& state, int x, int y);
void draw_line(graph_state& state, int x1, int y1, int x2, int y2);
std::int16_t draw_box(graph_state& state, int x1, int y1, int x2, int y2, int style);
std::int16_t draw_circle(graph_state& state, int x, int y, int rx, int ry, int style);
void set_clip(graph_state& state, int x1, int y1, int x2, int y2);
std::int16_t flood_fill(graph_state& state, int x, int y, int border);
void get_block(graph_state& state, int x1, int y1, int x2, int y2);
std::int16_t put_block(graph_state& state, int x, int y, int op);
void text_char(graph_state& state, int row, int column, int character, int attribute);
void text_scroll(graph_state& state, int top, int left, int bottom, int right, int lines);
std::int16_t map_save(graph_state& state, int n);
std::int16_t map_load(graph_state& state, int n);
// A loaded picture's pixels as palette colours: each colour the nearest one as shown (colour
// 0 as the background, the first of equals), remembered for the last colour met, which
// most pictures repeat row after row.
class nearest_colour {
public:
    explicit nearest_colour(const graph_state& state) : m_state(state) {}
    std::uint8_t operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::uint32_t key =
            static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
        if (key == m_last_key) return m_last_colour;
        int best = 0, best_distance = distance(m_state.palette[0], r, g, b);
        for (int c = 1; c < m_state.colours && best_distance != 0; ++c) {
            const int d = distance(m_state.palette[static_cast<std::size_t>(c)], r, g, b);
            if (d < best_distance) best = c, best_distance = d;
        }
        m_last_key = key;
        m_last_colour = static_cast<std::uint8_t>(best);
        return m_last_colour;
    }

private:
    static int distance(const rgb& a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const int dr = a.r - r, dg = a.g - g, db = a.b - b;
        return dr * dr + dg * dg + db * db;
    }
    const graph_state& m_state;
    std::uint32_t m_last_key = 0xFFFFFFFF;
    std::uint8_t m_last_colour = 0;
};

// Fonts and PNG files.
cell_font load_psf_font(const std::string& path);
// A TrueType font whose outlines are the pixels of a ROM font with cells 8 wide and height
// tall (as the PC font packages have them), drawn back into its bitmap; empty when the
// file is not such a font. A character it lacks is left blank.
cell_font load_pixel_font(const std::string& path, int height);
// The fonts of 8-, 14- and 16-line cells from the folders of font_path (see graph_init).
std::array<cell_font, 3> load_cell_fonts(const std::string& font_path);
// Writes an 8-bit indexed PNG; false when the file cannot be written.
bool write_indexed_png(int fd, const std::uint8_t* pixels, int width, int height,
                       const rgb* palette, int colours);

inline bool graph_in_text(const graph_state& state) {
    return state.mode == nullptr;
}
inline std::uint8_t picture_at(const graph_state& state, int x, int y) {
    return state.pixels[static_cast<std::size_t>(y * state.width + x)];
}

// Reads the call from the parameter block, performs it, writes the error word and, for
// config, the five result words. Touches nothing of block beyond its block_size bytes.
void handle_request(graph_state& state, std::span<std::uint8_t, block_size> block);

}  // namespace morvenix
