// The cell fonts of the graphics modes: the PC's own ROM fonts where they are installed (as
// TrueType outlines of their pixels), else VGA console fonts (.psf or .psf.gz, versions 1
// and 2), read into code page 437 order.
#include <zlib.h>
#ifdef MORVENIX_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graph/graph_state.h"

namespace morvenix {

namespace {

// The Unicode character each code page 437 byte shows, control bytes as the PC's glyphs.
constexpr std::array<char16_t, 256> cp437_unicode = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(cp437_unicode[0x41] == u'A' && cp437_unicode[0xC4] == 0x2500 &&
              cp437_unicode[0xFF] == 0xA0);

// A second choice where fonts draw the shape under a neighbouring code point.
struct alternate_row {
    char16_t wanted, alternate;
};
constexpr auto alternates = std::to_array<alternate_row>({
    {0x25BA, 0x25B6},
    {0x25C4, 0x25C0},
    {0x2219, 0x00B7},
    {0x00A0, 0x0020},
});

// Largest font file read: 512 glyphs of 32 lines plus a Unicode table.
constexpr std::size_t max_font_bytes = 1 << 18;

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
           static_cast<std::uint32_t>(d[at + 2]) << 16 |
           static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// The first code point of a UTF-8 sequence at d[i], advancing i; 0xFFFFFFFF when malformed.
std::uint32_t next_utf8(const std::vector<std::uint8_t>& d, std::size_t& i, std::size_t end) {
    const std::uint8_t b = d[i++];
    int more = b < 0x80             ? 0
               : (b & 0xE0) == 0xC0 ? 1
               : (b & 0xF0) == 0xE0 ? 2
               : (b & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0) return 0xFFFFFFFF;
    std::uint32_t cp = more == 0 ? b : b & (0x3Fu >> more);
    for (; more > 0; --more) {
        if (i >= end || (d[i] & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = cp << 6 | (d[i++] & 0x3Fu);
    }
    return cp;
}

}  // namespace

cell_font load_psf_font(const std::string& path) {
    cell_font font;
    gzFile f = gzopen(path.c_str(), "rb");  // reads a plain file as it is
    if (!f) return font;
    std::vector<std::uint8_t> d;
    try {
        d.resize(max_font_bytes);
        const int got = gzread(f, d.data(), static_cast<unsigned>(d.size()));
        gzclose(f);
        if (got <= 0) return font;
        d.resize(static_cast<std::size_t>(got));
    } catch (const std::bad_alloc&) {
        gzclose(f);
        return font;
    }
    std::size_t glyphs = 0, height = 0, glyph_bytes = 0, start = 0;
    bool has_table = false, utf8 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        glyphs = (d[2] & 1) ? 512 : 256;
        has_table = (d[2] & 6) != 0;
        height = glyph_bytes = d[3];
        start = 4;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572) {
        start = le32(d, 8);
        has_table = (le32(d, 12) & 1) != 0;
        glyphs = le32(d, 16);
        glyph_bytes = le32(d, 20);
        height = le32(d, 24);
        utf8 = true;
        // One byte a row: only fonts 8 pixels wide (or narrower) are cell fonts.
        if (le32(d, 28) > 8 || glyph_bytes != height) return font;
    } else {
        return font;
    }
    if (height == 0 || height > 32 || glyphs < 256 || glyphs > 4096 || start > d.size() ||
        (d.size() - start) / glyph_bytes < glyphs)
        return font;
    // Which glyph shows each Unicode character, from the font's table.
    std::vector<std::int16_t> glyph_of;
    const std::size_t table = start + glyphs * glyph_bytes;
    if (has_table) {
        glyph_of.assign(0x10000, -1);
        std::size_t g = 0, i = table;
        bool in_sequence = false;
        auto note = [&](std::uint32_t cp) {
            if (!in_sequence && cp < glyph_of.size() && glyph_of[cp] < 0)
                glyph_of[cp] = static_cast<std::int16_t>(g);
        };
        if (utf8) {
            while (i < d.size() && g < glyphs) {
                if (d[i] == 0xFF)
                    ++g, ++i, in_sequence = false;
                else if (d[i] == 0xFE)
                    ++i, in_sequence = true;
                else
                    note(next_utf8(d, i, d.size()));
            }
        } else {
            for (; i + 1 < d.size() && g < glyphs; i += 2) {
                const std::uint32_t u = d[i] | static_cast<std::uint32_t>(d[i + 1]) << 8;
                if (u == 0xFFFF)
                    ++g, in_sequence = false;
                else if (u == 0xFFFE)
                    in_sequence = true;
                else
                    note(u);
            }
        }
    }
    font.height = static_cast<std::int16_t>(height);
    font.rows.assign(256 * height, 0);
    for (std::size_t ch = 0; ch < 256; ++ch) {
        int g = static_cast<int>(ch);  // without a table the font is in code page 437 order
        if (has_table) {
            const char16_t u = cp437_unicode[ch];
            g = glyph_of[u];
            for (const auto& a : alternates)
                if (g < 0 && a.wanted == u) g = glyph_of[a.alternate];
            if (ch == 0) g = -1;  // the null character shows as a blank cell
        }
        if (g >= 0)
            std::memcpy(&font.rows[ch * height],
                        &d[start + static_cast<std::size_t>(g) * glyph_bytes], height);
    }
    return font;
}

#ifdef MORVENIX_HAVE_FREETYPE
namespace {

struct freetype_face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~freetype_face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// Whether a glyph's outline, in font units, lies on a grid of unit-sized pixels.
bool on_pixel_grid(const FT_Outline& outline, long unit) {
    for (int i = 0; i < outline.n_points; ++i)
        if (outline.points[i].x % unit != 0 || outline.points[i].y % unit != 0) return false;
    return true;
}

}  // namespace

cell_font load_pixel_font(const std::string& path, int height) {
    cell_font font;
    freetype_face f;
    if (height <= 0 || height > 32 || FT_Init_FreeType(&f.library) != 0 ||
        FT_New_Face(f.library, path.c_str(), 0, &f.face) != 0 || !FT_IS_SCALABLE(f.face) ||
        FT_Load_Char(f.face, 'A', FT_LOAD_NO_SCALE) != 0)
        return font;
    // A pixel is an eighth of the cell's advance; the cell is ascender to descender.
    const long advance = f.face->glyph->metrics.horiAdvance, unit = advance / 8;
    if (unit <= 0 || advance % 8 != 0 || f.face->units_per_EM % unit != 0 ||
        f.face->ascender % unit != 0 || (f.face->ascender - f.face->descender) != unit * height)
        return font;
    const long baseline = f.face->ascender / unit;
    if (FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(f.face->units_per_EM / unit)) != 0)
        return font;
    std::vector<std::uint8_t> rows(256 * static_cast<std::size_t>(height), 0);
    for (std::size_t ch = 1; ch < 256; ++ch) {
        const FT_UInt glyph = FT_Get_Char_Index(f.face, cp437_unicode[ch]);
        if (glyph == 0) continue;  // left blank for another font to fill
        // Drawn only when every corner is a pixel's, so the rendering is the ROM's bitmap.
        if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_SCALE) != 0 ||
            f.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
            !on_pixel_grid(f.face->glyph->outline, unit))
            return font;
        if (FT_Load_Glyph(f.face, glyph,
                          FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING) != 0)
            return font;
        const FT_GlyphSlot slot = f.face->glyph;
        const FT_Bitmap& b = slot->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_MONO) return font;
        for (unsigned y = 0; y < b.rows; ++y) {
            const long line = baseline - slot->bitmap_top + static_cast<long>(y);
            if (line < 0 || line >= height) continue;
            for (unsigned x = 0; x < b.width; ++x) {
                const long column = slot->bitmap_left + static_cast<long>(x);
                if (column >= 0 && column < 8 &&
                    (b.buffer[static_cast<long>(y) * b.pitch + x / 8] & (0x80u >> (x % 8))))
                    rows[ch * static_cast<std::size_t>(height) + static_cast<std::size_t>(line)] |=
                        static_cast<std::uint8_t>(0x80u >> column);
            }
        }
    }
    font.height = static_cast<std::int16_t>(height);
    font.rows = std::move(rows);
    return font;
}
#else
cell_font load_pixel_font(const std::string&, int) {
    return {};
}
#endif

std::array<cell_font, 3> load_cell_fonts(const std::string& font_path) {
    // For each cell height, best first: the PC's ROM font (the BIOS's 8x8 of the graphics
    // modes, the EGA's 8x14, the VGA's 8x16), then console fonts, which lack some of its
    // glyphs and draw others their own way; a glyph missing from one comes from the next.
    struct font_choice {
        std::int16_t height;
        std::array<const char*, 5> names;
    };
    constexpr std::array<font_choice, 3> choices = {{
        {8,
         {"Px_IBM_BIOS.ttf", "Px_IBM_CGA.ttf", "Uni2-VGA8.psf.gz", "FullGreek-VGA8.psf.gz",
          "Uni1-VGA8.psf.gz"}},
        {14,
         {"Px_IBM_EGA8.ttf", "Uni2-VGA14.psf.gz", "FullGreek-VGA14.psf.gz", "Uni1-VGA14.psf.gz",
          nullptr}},
        {16,
         {"Px_IBM_VGA8.ttf", "FullGreek-VGA16.psf.gz", "Uni2-VGA16.psf.gz", "Uni1-VGA16.psf.gz",
          nullptr}},
    }};
    // The folders of the path, in order.
    std::vector<std::string> folders;
    for (std::size_t at = 0; at <= font_path.size();) {
        const std::size_t end = std::min(font_path.find(':', at), font_path.size());
        if (end > at) folders.push_back(font_path.substr(at, end - at));
        at = end + 1;
    }
    std::array<cell_font, 3> fonts;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto h = static_cast<std::size_t>(choices[i].height);
        for (const char* name : choices[i].names) {
            if (!name) break;
            const std::string file(name);
            const bool pixel = file.ends_with(".ttf");
            cell_font f;
            for (const auto& folder : folders) {
                f = pixel ? load_pixel_font(folder + "/" + file, choices[i].height)
                          : load_psf_font(folder + "/" + file);
                if (f.loaded()) break;
            }
            if (!f.loaded() || f.height != choices[i].height) continue;
            if (!fonts[i].loaded()) {
                fonts[i] = std::move(f);
                continue;
            }
            // Fill the glyphs the better font lacked (left empty by its loader).
            auto& have = fonts[i].rows;
            for (std::size_t ch = 1; ch < 256; ++ch) {
                const bool blank =
                    std::all_of(&have[ch * h], &have[ch * h] + h, [](auto b) { return b == 0; });
                if (blank && ch != 32 && ch != 255) std::copy_n(&f.rows[ch * h], h, &have[ch * h]);
            }
        }
    }
    return fonts;
}

std::string default_font_directory() {
    if (const char* dir = std::getenv("MORVENIX_FONT_DIR"); dir && *dir) return dir;
#ifdef MORVENIX_FONT_DIR
    return MORVENIX_FONT_DIR;
#else
    return "/usr/share/fonts/pc:/usr/share/consolefonts";
#endif
}

}  // namespace morvenix
