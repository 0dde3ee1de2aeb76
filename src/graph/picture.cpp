// Modes, palettes and the drawing calls on the one picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graph/graph_state.h"

namespace morvenix {

namespace {

// Keeps one picture in graph_state, a byte per pixel holding a palette index, and draws on it.
// graph_init allocates the buffers and has to run first; set_mode then chooses the size, colour
// count, palette and clip rectangle that the drawing calls rely on. Lines, boxes and circles reach
// the pixels through plot and plot_row, which drop whatever lies outside the clip, while
// flood_fill and put_block apply the clip in their own loops and the text calls check cell bounds
// instead. get_block leaves its copy in the state for put_block. Drawing calls that pass their
// checks raise s.changes, even if clipping then leaves no pixel altered.
constexpr rgb black{0, 0, 0};
constexpr rgb white{0xFF, 0xFF, 0xFF};

// The VGA's 6-bit DAC levels widened to 8 bits as the DAC's output does (63 is full).
constexpr std::uint8_t dac_level(int v) {
    // Repeats the top two of the six bits at the bottom, so the range stretches evenly: 0 stays 0,
    // 28 gives 112 + 1 = 113 and 63 gives 252 + 3 = 255. Expects v from 0 to 63.
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The VGA default palette after the first 16: 16 greys, then 9 rings of 24 hues (three
// intensities by three saturations), then 8 blacks.
constexpr std::array<int, 16> vga_greys = {0,  5,  8,  11, 14, 17, 20, 24,
                                           28, 32, 36, 40, 45, 50, 56, 63};
struct hue_ring {
    int low, high;  // the two DAC levels a ring mixes
};
// Within each group of three the high level stays and low climbs towards it, which makes the hues
// paler. The order fixes the palette indices.
constexpr std::array<hue_ring, 9> vga_rings = {{
    {0, 63},
    {31, 63},
    {45, 63},
    {0, 28},
    {14, 28},
    {20, 28},
    {0, 16},
    {8, 16},
    {11, 16},
}};

std::array<rgb, 256> vga_palette() {
    std::array<rgb, 256> p{};
    std::copy(pc_colours.begin(), pc_colours.end(), p.begin());
    for (std::size_t i = 0; i < vga_greys.size(); ++i) {
        const auto v = dac_level(vga_greys[i]);
        p[16 + i] = {v, v, v};
    }
    // Nine rings of 24 entries starting here end at 32 + 216 = 248.
    std::size_t at = 32;
    for (const auto& ring : vga_rings) {
        // Steps between low and high in quarters, halves rounded down as the BIOS table has.
        auto step = [&](int k) { return ring.low + ((ring.high - ring.low) * k * 2 + 3) / 8; };
        // Around the ring: blue, magenta, red, yellow, green, cyan, back towards blue; each
        // sixth raises or lowers one of the three guns in four steps.
        for (int hue = 0; hue < 24; ++hue) {
            const int sixth = hue / 4, k = hue % 4;
            int r = 0, g = 0, b = 0;
            switch (sixth) {
                case 0:
                    // On the ring {0, 63}, step(0) to step(4) are 0, 16, 31, 47 and 63. A rising
                    // sixth uses the first four and a falling one, through 4 - k, uses 63, 47, 31,
                    // 16, so the end level is left to the next sixth and no hue appears twice
                    // where two sixths meet.
                    r = step(k), g = ring.low, b = ring.high;
                    break;
                case 1:
                    r = ring.high, g = ring.low, b = step(4 - k);
                    break;
                case 2:
                    r = ring.high, g = step(k), b = ring.low;
                    break;
                case 3:
                    r = step(4 - k), g = ring.high, b = ring.low;
                    break;
                case 4:
                    r = ring.low, g = ring.high, b = step(k);
                    break;
                default:
                    r = ring.low, g = step(4 - k), b = ring.high;
                    break;
            }
            p[at++] = {dac_level(r), dac_level(g), dac_level(b)};
        }
    }
    return p;  // 248 to 255 stay black
}

// The clip test is also the bounds check for the buffer: set_mode and set_clip keep a non-empty
// clip inside the picture, so a point that passes it has a valid index.
void plot(graph_state& s, int x, int y, std::uint8_t c) {
    if (x < s.clip.x1 || x > s.clip.x2 || y < s.clip.y1 || y > s.clip.y2) return;
    s.pixels[static_cast<std::size_t>(y * s.width + x)] = c;
}

// A row of pixels from x1 to x2 (x1 <= x2), kept inside the clip rectangle.
void plot_row(graph_state& s, int x1, int x2, int y, std::uint8_t c) {
    if (y < s.clip.y1 || y > s.clip.y2) return;
    x1 = std::max(x1, s.clip.x1);
    x2 = std::min(x2, s.clip.x2);
    // Empty when the row lies wholly left or right of the clip, or the clip itself is empty.
    // Without this the negative length would turn into a huge size_t in memset.
    if (x1 > x2) return;
    std::memset(&s.pixels[static_cast<std::size_t>(y * s.width + x1)], c,
                static_cast<std::size_t>(x2 - x1 + 1));
}

// set_colour keeps s.colour below s.colours, so even 255 in a 256-colour mode fits the byte.
std::uint8_t drawing_colour(const graph_state& s) {
    return static_cast<std::uint8_t>(s.colour);
}

}  // namespace

// Entries a case doesn't set stay black, because the array starts zeroed.
std::array<rgb, 256> base_palette(palette_kind kind) {
    std::array<rgb, 256> p{};
    switch (kind) {
        case palette_kind::two:
            p[1] = white;
            break;
        case palette_kind::cga_mode4:
            p[1] = {0x55, 0xFF, 0xFF}, p[2] = {0xFF, 0x55, 0xFF}, p[3] = white;
            break;
        case palette_kind::cga_mode5:
            p[1] = {0x55, 0xFF, 0xFF}, p[2] = {0xFF, 0x55, 0x55}, p[3] = white;
            break;
        case palette_kind::sixteen:
            std::copy(pc_colours.begin(), pc_colours.end(), p.begin());
            break;
        case palette_kind::vga256:
            p = vga_palette();
            break;
    }
    // Entry 0 is the background and starts black for every kind; set_colour replaces it later.
    p[0] = black;
    return p;
}

std::int16_t set_mode(graph_state& s, int number) {
    s.changes++;
    // Text modes have no picture, so the sizes and colour count go to zero. That makes set_colour
    // refuse every colour and put_block refuse for want of a block. Pixels, clip and palette keep
    // their old contents.
    if (number == far_channel::mode_default || (number >= 0 && number <= 3) || number == 7) {
        s.mode = nullptr;
        s.width = s.height = s.colours = 0;
        s.get_width = s.get_height = 0;
        return graph_error::none;
    }
    const auto row = std::find_if(mode_table.begin(), mode_table.end(),
                                  [&](const mode_row& m) { return m.number == number; });
    // An unknown number leaves the current mode, picture and palette as they were.
    if (row == mode_table.end()) return graph_error::graphics;
    // Points into mode_table itself, not at a copy.
    s.mode = &*row;
    s.width = row->width;
    s.height = row->height;
    s.colours = row->colours;
    // Clears just the part this mode uses; the buffer was sized for the largest picture by
    // graph_init.
    std::fill_n(s.pixels.begin(), s.width * s.height, std::uint8_t{0});
    s.x = s.y = 0;
    // 255 is black in the 256-colour palette, so its drawing colour is the last bright one.
    s.colour = s.colours == 256 ? 15 : s.colours - 1;
    s.background = 0;
    // Both corners are inclusive: a 320 by 200 picture gets {0, 0, 319, 199}.
    s.clip = {0, 0, s.width - 1, s.height - 1};
    // A block taken in the previous mode is forgotten, so put_block fails until get_block runs
    // again.
    s.get_width = s.get_height = 0;
    s.palette = base_palette(row->palette);
    return graph_error::none;
}

// c becomes the index later drawing writes, while b recolours palette entry 0. No pixel is
// rewritten, yet all pixels holding 0 take the new background at once. If either value is out of
// range, neither is applied.
std::int16_t set_colour(graph_state& s, int c, int b) {
    if (c < 0 || c >= s.colours || b < 0 || b > 15) return graph_error::graphics;
    s.colour = c;
    s.background = b;
    s.palette[0] = pc_colours[static_cast<std::size_t>(b)];
    s.changes++;
    return graph_error::none;
}

void draw_pixel(graph_state& s, int x, int y) {
    plot(s, x, y, drawing_colour(s));
    s.changes++;
}

void draw_line(graph_state& s, int x1, int y1, int x2, int y2) {
    const auto c = drawing_colour(s);
    s.changes++;
    if (y1 == y2) {
        plot_row(s, std::min(x1, x2), std::max(x1, x2), y1, c);
        return;
    }
    // Bresenham over the whole line, so a clipped line keeps the pixels it would have had.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    // From (0,0) to (4,2), dx is 4, dy is -2 and err starts at 2; the loop plots (0,0), (1,1),
    // (2,1), (3,2) and (4,2).
    int err = dx + dy;
    for (;;) {
        plot(s, x1, y1, c);
        if (x1 == x2 && y1 == y2) return;
        // Taken once, before either update, so the y test isn't swayed by the x step just made;
        // both may step in one turn, giving a diagonal move.
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x1 += sx;
        if (e2 <= dx) err += dx, y1 += sy;
    }
}

// Style 2 draws the outline and 3 the filled box. The corners may come in any order, as they are
// sorted before use.
std::int16_t draw_box(graph_state& s, int x1, int y1, int x2, int y2, int style) {
    if (style != 2 && style != 3) return graph_error::graphics;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const auto c = drawing_colour(s);
    s.changes++;
    if (style == 3) {
        // The row range is cut to the clip before looping, so a box far taller than the picture
        // costs no extra turns.
        for (int y = std::max(y1, s.clip.y1); y <= std::min(y2, s.clip.y2); ++y)
            plot_row(s, x1, x2, y, c);
        return graph_error::none;
    }
    plot_row(s, x1, x2, y1, c);
    plot_row(s, x1, x2, y2, c);
    // The top and bottom rows are already complete, so the sides run from y1 + 1 to y2 - 1; a box
    // one or two rows high has none.
    for (int y = std::max(y1 + 1, s.clip.y1); y <= std::min(y2 - 1, s.clip.y2); ++y) {
        plot(s, x1, y, c);
        plot(s, x2, y, c);
    }
    return graph_error::none;
}

// Style 2 draws the outline and 3 the filled ellipse; a zero radius is allowed and gives a
// straight line or a single point.
std::int16_t draw_circle(graph_state& s, int cx, int cy, int rx, int ry, int style) {
    if ((style != 2 && style != 3) || rx < 0 || ry < 0) return graph_error::graphics;
    const auto c = drawing_colour(s);
    s.changes++;
    // Each quarter is sampled along both axes: by rows where it is steep, by columns where
    // it is flat, so the outline has no gaps and meets (x +- rx, y) and (x, y +- ry) exactly.
    auto across = [](int r_along, int r_across, int d) {
        // Avoids dividing by zero; an ellipse with no extent along this axis has its full extent
        // across it.
        if (r_along == 0) return r_across;
        const double t = static_cast<double>(r_along) * r_along - static_cast<double>(d) * d;
        return static_cast<int>(std::lround(r_across * std::sqrt(t) / r_along));
    };
    const auto rows = static_cast<std::size_t>(ry) + 1;
    // Two tables of ry + 1 entries share this buffer. graph_init makes it 65538 long, so ry =
    // 32767 needs 65536 and fits.
    if (s.half_widths.size() < 2 * rows) return graph_error::out_of_memory;
    int* half = s.half_widths.data();           // half width of each row, ry + 1 rows
    int* widest = s.half_widths.data() + rows;  // widest column reaching exactly that row
    // -1 marks a row that no column rounds to, so it never wins the max below.
    for (int dy = 0; dy <= ry; ++dy) half[dy] = across(ry, rx, dy), widest[dy] = -1;
    for (int dx = 0; dx <= rx; ++dx) {
        const int dy = across(rx, ry, dx);
        widest[dy] = std::max(widest[dy], dx);
    }
    if (style == 3) {
        // With rx = 4 and ry = 2, half is 4, 3, 0 and widest is 4, 3, 2 for dy 0 to 2. Row 2 is
        // therefore filled to 2 on each side, not 0, and the filled shape covers its own outline.
        // reach carries the widest column seen down from the top, so rows nearer the centre are
        // never narrower.
        int reach = -1;
        for (int dy = ry; dy >= 0; --dy) {
            reach = std::max(reach, widest[dy]);
            const int w = std::max(half[dy], reach);
            plot_row(s, cx - w, cx + w, cy - dy, c);
            if (dy != 0) plot_row(s, cx - w, cx + w, cy + dy, c);
        }
        return graph_error::none;
    }
    auto plot4 = [&](int dx, int dy) {
        plot(s, cx + dx, cy + dy, c);
        plot(s, cx - dx, cy + dy, c);
        plot(s, cx + dx, cy - dy, c);
        plot(s, cx - dx, cy - dy, c);
    };
    // For rx = 4 and ry = 2 this pass marks only the middle pixel of the top row; the pass over
    // columns adds dx 1 and 2 there.
    for (int dy = 0; dy <= ry; ++dy) plot4(half[dy], dy);
    for (int dx = 0; dx <= rx; ++dx) plot4(dx, across(rx, ry, dx));
    return graph_error::none;
}

// An outside rectangle comes out with its corners crossed: columns 700 to 800 on a 640-wide
// picture give x1 = 700 and x2 = 639, which no x can satisfy. The drawing calls need no separate
// test for an empty clip.
void set_clip(graph_state& s, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The part inside the picture; a rectangle wholly outside leaves nothing drawable.
    s.clip = {std::max(x1, 0), std::max(y1, 0), std::min(x2, s.width - 1),
              std::min(y2, s.height - 1)};
}

// With border -1 the fill covers the connected area of the starting pixel's colour; otherwise it
// spreads over any colour until it meets border. Neighbours count up, down, left and right, not
// diagonally.
std::int16_t flood_fill(graph_state& s, int x, int y, int border) {
    if (border < -1 || border >= s.colours) return graph_error::graphics;
    const clip_rect r = s.clip;
    // A start outside the clip is not an error; nothing is filled.
    if (x < r.x1 || x > r.x2 || y < r.y1 || y > r.y2) return graph_error::none;
    const auto c = drawing_colour(s);
    const int target = picture_at(s, x, y);
    if (border >= 0 ? target == border : target == c) return graph_error::none;
    s.changes++;
    // Needed for border fills: a painted pixel usually still differs from the border colour, so
    // without the marks it would be filled again and again.
    std::fill_n(s.visited.begin(), s.width * s.height, std::uint8_t{0});
    auto index = [&](int px, int py) { return static_cast<std::size_t>(py * s.width + px); };
    // Does no bounds check, so callers compare px and py with the clip first.
    auto inside = [&](int px, int py) {
        const auto i = index(px, py);
        if (s.visited[i]) return false;
        return border >= 0 ? s.pixels[i] != border : s.pixels[i] == target;
    };
    // An explicit stack of seeds, one per run of fillable pixels next to a filled row; a
    // pixel is filled once, so the stack never holds more seeds than the picture has pixels.
    const std::size_t limit =
        static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    // Kept in the state so that the memory it has grown to serves later fills.
    auto& stack = s.fill_stack;
    stack.clear();
    try {
        stack.push_back({static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(y), 0});
        while (!stack.empty()) {
            const auto seed = stack.back();
            stack.pop_back();
            const int sy = seed.y;
            // Two seeds can lie in the same run when it is reached from different rows; the first
            // fills it and the other is dropped here.
            if (!inside(seed.x1, sy)) continue;
            int left = seed.x1, right = seed.x1;
            while (left > r.x1 && inside(left - 1, sy)) --left;
            while (right < r.x2 && inside(right + 1, sy)) ++right;
            std::memset(&s.pixels[index(left, sy)], c, static_cast<std::size_t>(right - left + 1));
            std::memset(&s.visited[index(left, sy)], 1, static_cast<std::size_t>(right - left + 1));
            // If the filled run is 3 to 9 and the row above is fillable at 3, 4, 7 and 8, seeds go
            // in at 3 and 7 only. Each widens to its full run when popped, even past left or
            // right.
            for (const int ny : {sy - 1, sy + 1}) {
                if (ny < r.y1 || ny > r.y2) continue;
                bool in_run = false;
                for (int px = left; px <= right; ++px) {
                    const bool in = inside(px, ny);
                    if (in && !in_run) {
                        // What has been painted so far stays painted, here as on a failed
                        // allocation.
                        if (stack.size() >= limit) return graph_error::out_of_memory;
                        stack.push_back(
                            {static_cast<std::int16_t>(px), 0, static_cast<std::int16_t>(ny), 0});
                    }
                    in_run = in;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return graph_error::out_of_memory;
    }
    return graph_error::none;
}

// Copies from the picture, ignoring the clip rectangle. Parts off the picture are cut away, not
// padded: columns -5 to 10 store 11 columns, and the block's first column is then picture column
// 0.
void get_block(graph_state& s, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, s.width - 1), y2 = std::min(y2, s.height - 1);
    if (x1 > x2 || y1 > y2) {
        // A zero width is the sign for "no block" that put_block tests.
        s.get_width = s.get_height = 0;
        return;
    }
    s.get_width = x2 - x1 + 1;
    s.get_height = y2 - y1 + 1;
    // Rows are packed at a stride of get_width, not the picture's width; put_block reads them back
    // the same way.
    for (int y = y1; y <= y2; ++y)
        std::memcpy(&s.get_pixels[static_cast<std::size_t>((y - y1) * s.get_width)],
                    &s.pixels[static_cast<std::size_t>(y * s.width + x1)],
                    static_cast<std::size_t>(s.get_width));
}

std::int16_t put_block(graph_state& s, int x, int y, int op) {
    if (op < 0 || op > 4 || s.get_width == 0) return graph_error::graphics;
    s.changes++;
    // Keeps an inverted pixel inside the palette: with 16 colours the mask is 15, and 5 becomes
    // 10. This relies on the colour count being a power of two.
    const auto mask = static_cast<std::uint8_t>(s.colours - 1);
    const clip_rect r = s.clip;
    // Starts at the first block row inside the clip: with y = -3 and a clip from 0, by starts at
    // 3. Since the clip lies inside the picture, this also keeps the writes in bounds.
    for (int by = std::max(0, r.y1 - y); by < s.get_height && y + by <= r.y2; ++by) {
        const std::uint8_t* src = &s.get_pixels[static_cast<std::size_t>(by * s.get_width)];
        for (int bx = std::max(0, r.x1 - x); bx < s.get_width && x + bx <= r.x2; ++bx) {
            std::uint8_t& d = s.pixels[static_cast<std::size_t>((y + by) * s.width + x + bx)];
            const std::uint8_t v = src[bx];
            switch (op) {
                case 0:
                    d = static_cast<std::uint8_t>(d | v);
                    break;
                case 1:
                    d = static_cast<std::uint8_t>(d & v);
                    break;
                case 2:
                    d = static_cast<std::uint8_t>(~v & mask);
                    break;
                case 3:
                    d = v;
                    break;
                default:
                    // Putting the same block twice at the same place with this operation restores
                    // the pixels.
                    d = static_cast<std::uint8_t>(d ^ v);
                    break;
            }
        }
    }
    return graph_error::none;
}

void text_char(graph_state& s, int row, int column, int character, int attribute) {
    if (graph_in_text(s)) return;
    const auto h = cell_height_for(static_cast<std::int16_t>(s.height));
    const cell_font& font = s.fonts[h == 8 ? 0 : h == 14 ? 1 : 2];
    // The pixels below are written directly, without plot, so this test alone keeps them inside
    // the picture. A cell that would fit only in part is not drawn, and the clip rectangle plays
    // no role.
    if (row < 0 || column < 0 || (row + 1) * h > s.height || (column + 1) * 8 > s.width) return;
    if (!font.loaded() || font.height != h) return;  // without fonts text is not drawn
    s.changes++;
    // The attribute's low bits pick the foreground: 0x1E gives 14 with 16 or 256 colours. Its
    // other bits are ignored and the cell's background is always 0.
    const auto fg = static_cast<std::uint8_t>(attribute & (s.colours == 256 ? 15 : s.colours - 1));
    const std::uint8_t* glyph = &font.rows[static_cast<std::size_t>((character & 0xFF) * h)];
    for (int line = 0; line < h; ++line) {
        std::uint8_t* out =
            &s.pixels[static_cast<std::size_t>((row * h + line) * s.width + column * 8)];
        const unsigned bits = glyph[line];
        // The highest bit is the leftmost pixel, so 0xC0 lights the first two. Unset bits are
        // written as 0, which erases the character that was there.
        for (int bit = 0; bit < 8; ++bit) out[bit] = (bits & (0x80u >> bit)) ? fg : std::uint8_t{0};
    }
}

// Positive lines move the text up, negative ones down, and rows and columns count character cells.
// Cells uncovered by the move are cleared to 0.
void text_scroll(graph_state& s, int top, int left, int bottom, int right, int lines) {
    if (graph_in_text(s)) return;
    const int h = cell_height_for(static_cast<std::int16_t>(s.height));
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, s.height / h - 1), right = std::min(right, s.width / 8 - 1);
    if (top > bottom || left > right) return;
    s.changes++;
    const int rows = bottom - top + 1;
    // Scrolling by the whole window or more leaves nothing to keep, so it becomes 0, which clears
    // the window. It also keeps the shifted rows below within the window.
    if (lines >= rows || lines <= -rows) lines = 0;
    const int x = left * 8;
    const auto span = static_cast<std::size_t>((right - left + 1) * 8);
    const int y1 = top * h, y2 = (bottom + 1) * h;  // pixel rows [y1, y2)
    auto line_at = [&](int y) { return &s.pixels[static_cast<std::size_t>(y * s.width + x)]; };
    const int shift = lines * h;
    if (shift > 0) {
        // Going up, each row is read from further down, so copying runs from the top; the other
        // direction would overwrite rows not yet moved. With four rows of height 8 and lines = 1,
        // pixel rows 0 to 23 take 8 to 31, then 24 to 31 are cleared.
        for (int y = y1; y < y2 - shift; ++y) std::memcpy(line_at(y), line_at(y + shift), span);
        for (int y = y2 - shift; y < y2; ++y) std::memset(line_at(y), 0, span);
    } else if (shift < 0) {
        // Going down, the sources lie above, so copying runs from the bottom. With the same window
        // and lines = -1, rows 31 to 8 take 23 to 0, then 0 to 7 are cleared.
        for (int y = y2 - 1; y >= y1 - shift; --y)
            std::memcpy(line_at(y), line_at(y + shift), span);
        for (int y = y1; y < y1 - shift; ++y) std::memset(line_at(y), 0, span);
    } else {
        for (int y = y1; y < y2; ++y) std::memset(line_at(y), 0, span);
    }
}

// The pixel buffers are sized for the largest picture once, so set_mode never allocates. Returns
// false if memory runs out, before the fonts are loaded or a mode is set.
bool graph_init(graph_state& s, const std::string& font_directory) {
    try {
        s.pixels.assign(max_picture_pixels, 0);
        s.get_pixels.assign(max_picture_pixels, 0);
        s.visited.assign(max_picture_pixels, 0);
        // Only a starting capacity; flood_fill may grow it.
        s.fill_stack.reserve(4096);
        s.half_widths.assign(2 * 32769, 0);  // a radius is at most 32767
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.fonts = load_cell_fonts(font_directory);
    // Starts in a text mode, so there is no picture until set_mode is given a graphics mode.
    set_mode(s, 3);
    return true;
}

}  // namespace morvenix
