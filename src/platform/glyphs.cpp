// How a text cell looks on a Unicode terminal: the code page 437 glyph of its character
// and the ECMA-48 colours of its attribute, in the colours the terminal has.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/machine.h"
#include "platform/pc_colours.h"

namespace morvenix {

namespace {

// Code page 437 as the PC's character generator draws it: the control codes have their
// pictures and 00h is a blank cell.
constexpr auto cp437 = std::to_array<char16_t>({
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    u' ',      u'!',      u'"',      u'#',      u'$',      u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'@',      u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',      u'Y',      u'Z',      u'[',      u'\\',     u']',      u'^',      u'_',
    u'`',      u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'{',      u'|',      u'}',      u'~',      u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
});
static_assert(cp437.size() == 256);
static_assert(cp437[0x41] == u'A' && cp437[0xB3] == u'\u2502' && cp437[0xDB] == u'\u2588');
// Only the blank and the space glyph repeat, so the reverse lookup of every other glyph
// is exact.
static_assert([] {
    for (std::size_t i = 1; i < cp437.size(); ++i)
        for (std::size_t j = i + 1; j < cp437.size(); ++j)
            if (cp437[i] == cp437[j]) return false;
    return true;
}());

// PC colour number (blue bit 0, green bit 1, red bit 2) to the ANSI one (red bit 0).
constexpr std::array<std::uint8_t, 8> ansi_colour = {0, 4, 2, 6, 1, 5, 3, 7};

// xterm's colours from 16 on: a 6x6x6 cube on these levels, then 24 greys from 8 in steps
// of 10. The first 16 are left out, being the terminal's own palette again.
constexpr std::array<std::uint8_t, 6> cube_levels = {0, 95, 135, 175, 215, 255};

constexpr rgb xterm_colour(unsigned n) {
    if (n >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
        return {grey, grey, grey};
    }
    return {cube_levels[(n - 16) / 36], cube_levels[(n - 16) / 6 % 6], cube_levels[(n - 16) % 6]};
}

// The xterm colour nearest to each PC colour, by squared distance in RGB.
constexpr auto xterm_nearest = [] {
    std::array<std::uint8_t, 16> nearest{};
    for (std::size_t i = 0; i < pc_colours.size(); ++i) {
        int best_distance = 1 << 30;
        for (unsigned n = 16; n < 256; ++n) {
            const rgb c = xterm_colour(n);
            const int dr = c.r - pc_colours[i].r, dg = c.g - pc_colours[i].g,
                      db = c.b - pc_colours[i].b;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < best_distance) {
                best_distance = distance;
                nearest[i] = static_cast<std::uint8_t>(n);
            }
        }
    }
    return nearest;
}();
// Brown is the cube's 175,95,0; the two greys fall on the grey ramp, not the cube.
static_assert(xterm_nearest[0] == 16 && xterm_nearest[1] == 19 && xterm_nearest[6] == 130 &&
              xterm_nearest[7] == 248 && xterm_nearest[8] == 240 && xterm_nearest[15] == 231);

// The SGR parameters of one colour on one plane ("93", "48;5;130", "38;2;170;85;0"), ready
// to copy, since one goes out with every change of attribute on the screen.
struct sgr_colour {
    std::array<char, 16> text{};
    std::uint8_t size = 0;

    constexpr void add(const char* s) {
        while (*s != '\0') text[size++] = *s++;
    }
    constexpr void add(unsigned n) {
        if (n >= 100) text[size++] = static_cast<char>('0' + n / 100);
        if (n >= 10) text[size++] = static_cast<char>('0' + n / 10 % 10);
        text[size++] = static_cast<char>('0' + n % 10);
    }
};

constexpr std::size_t depth_index(colour_depth depth) {
    return static_cast<std::size_t>(depth);
}

// By colour depth, then plane (foreground, background), then the attribute's 4-bit colour.
// Intensity selects the bright set rather than bold, and bit 7 a bright background rather
// than blinking, so all 16 colours show on both planes in every depth.
constexpr auto sgr_colours = [] {
    std::array<std::array<std::array<sgr_colour, 16>, 2>, 3> table{};
    for (unsigned plane = 0; plane < 2; ++plane) {
        for (unsigned c = 0; c < 16; ++c) {
            sgr_colour& ansi = table[depth_index(colour_depth::palette_16)][plane][c];
            ansi.add((c & 8 ? 90u : 30u) + 10 * plane + ansi_colour[c & 7]);

            sgr_colour& indexed = table[depth_index(colour_depth::xterm_256)][plane][c];
            indexed.add(plane == 0 ? "38;5;" : "48;5;");
            indexed.add(xterm_nearest[c]);

            sgr_colour& direct = table[depth_index(colour_depth::direct)][plane][c];
            direct.add(plane == 0 ? "38;2;" : "48;2;");
            direct.add(pc_colours[c].r);
            direct.add(";");
            direct.add(pc_colours[c].g);
            direct.add(";");
            direct.add(pc_colours[c].b);
        }
    }
    return table;
}();
static_assert(depth_index(colour_depth::direct) + 1 == sgr_colours.size());

}  // namespace

std::size_t cp437_to_utf8(std::uint8_t ch, char* out) {
    const char16_t c = cp437[ch];
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

int cp437_from_unicode(char32_t code) {
    if (code == 0 || code > 0xFFFF) return -1;
    const auto found = std::find(cp437.begin() + 1, cp437.end(), static_cast<char16_t>(code));
    return found == cp437.end() ? -1 : static_cast<int>(found - cp437.begin());
}

void append_sgr(std::string& out, std::uint8_t attribute, colour_depth depth) {
    const auto& planes = sgr_colours[depth_index(depth)];
    const sgr_colour& fg = planes[0][attribute & 0x0Fu];
    const sgr_colour& bg = planes[1][attribute >> 4];
    out += "\x1b[0;";
    out.append(fg.text.data(), fg.size);
    out += ';';
    out.append(bg.text.data(), bg.size);
    out += 'm';
}

colour_depth colour_depth_for(const char* colorterm, const char* term) {
    const std::string_view says = colorterm != nullptr ? colorterm : "";
    if (says == "truecolor" || says == "24bit") return colour_depth::direct;
    if (term != nullptr && std::string_view(term).find("256color") != std::string_view::npos)
        return colour_depth::xterm_256;
    return colour_depth::palette_16;
}

}  // namespace morvenix
