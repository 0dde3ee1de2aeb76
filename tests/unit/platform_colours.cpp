// The PC's text colours in each colour depth a terminal can have, and the depth its
// environment says it has.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"

namespace morvenix {
namespace {

TEST(platform_colours, attribute_in_each_depth) {
    struct colour_case {
        std::uint8_t attribute;
        const char* palette_16;
        const char* xterm_256;
        const char* direct;
    };
    const colour_case cases[] = {
        // brown on blue: brown is no terminal's yellow
        {0x16, "\x1b[0;33;44m", "\x1b[0;38;5;130;48;5;19m", "\x1b[0;38;2;170;85;0;48;2;0;0;170m"},
        // intensity: bright yellow
        {0x0E, "\x1b[0;93;40m", "\x1b[0;38;5;227;48;5;16m", "\x1b[0;38;2;255;255;85;48;2;0;0;0m"},
        // bit 7: light grey on a bright red background, not blinking
        {0xC7, "\x1b[0;37;101m", "\x1b[0;38;5;248;48;5;203m",
         "\x1b[0;38;2;170;170;170;48;2;255;85;85m"},
        // the two greys are nearest on xterm's grey ramp, not its cube
        {0x78, "\x1b[0;90;47m", "\x1b[0;38;5;240;48;5;248m",
         "\x1b[0;38;2;85;85;85;48;2;170;170;170m"},
        {0xFF, "\x1b[0;97;107m", "\x1b[0;38;5;231;48;5;231m",
         "\x1b[0;38;2;255;255;255;48;2;255;255;255m"},
    };
    for (const colour_case& c : cases) {
        SCOPED_TRACE(int(c.attribute));
        const std::pair<colour_depth, const char*> forms[] = {
            {colour_depth::palette_16, c.palette_16},
            {colour_depth::xterm_256, c.xterm_256},
            {colour_depth::direct, c.direct},
        };
        for (const auto& [depth, sgr] : forms) {
            std::string out = "x";  // appended to what the line holds already
            append_sgr(out, c.attribute, depth);
            EXPECT_EQ(out, std::string("x") + sgr) << int(depth);
        }
    }
}

TEST(platform_colours, depth_from_the_environment) {
    struct environment_case {
        const char* colorterm;
        const char* term;
        colour_depth depth;
    };
    const environment_case cases[] = {
        {"truecolor", "xterm", colour_depth::direct},
        {"24bit", nullptr, colour_depth::direct},
        {"truecolor", "tmux-256color", colour_depth::direct},
        {nullptr, "xterm-256color", colour_depth::xterm_256},
        {"", "screen-256color", colour_depth::xterm_256},
        {"yes", "tmux-256color", colour_depth::xterm_256},  // another COLORTERM promises nothing
        {nullptr, "xterm", colour_depth::palette_16},
        {"truecolour", "linux", colour_depth::palette_16},
        {nullptr, nullptr, colour_depth::palette_16},
    };
    for (const environment_case& c : cases)
        EXPECT_EQ(colour_depth_for(c.colorterm, c.term), c.depth)
            << (c.colorterm ? c.colorterm : "(unset)") << ", " << (c.term ? c.term : "(unset)");
}

}  // namespace
}  // namespace morvenix
