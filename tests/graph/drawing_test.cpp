// The drawing library through its request handler, as the interpreter calls it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>

#include "graph/graph_state.h"
#include "graph/keys.h"
#include "platform/far_channel.h"

namespace morvenix {
namespace {

namespace fs = std::filesystem;

// One reply from the handler: the error word, then the five words that carry results.
struct answer {
    int error;
    std::array<int, 5> results;
};

// Runs one request without the server or socket. Word 0 holds the code, word 1 the error, and
// words 2 to 6 carry arguments in and results out. Since both share the same words, results mean
// something only for a call that writes them; here the tests read them after config alone.
answer call(graph_state& s, int code, std::initializer_list<int> args) {
    std::array<std::uint8_t, block_size> block{};
    block.fill(0xA5);  // stale words from an earlier call
    // Words are 16 bits, low byte first, and negative numbers go in as two's complement: -1
    // becomes FF FF, and code 0x100 becomes 00 01.
    auto put = [&](std::size_t word, int v) {
        block[2 * word] = static_cast<std::uint8_t>(v & 0xFF);
        block[2 * word + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    // The error word is left stale on purpose, so a handler that failed to set it would report
    // 0xA5A5 rather than a false 0.
    put(0, code);
    std::size_t i = 2;
    for (int a : args) put(i++, a);
    handle_request(s, block);
    // The cast to a signed 16-bit type brings negative values back: FF FF reads as -1, not 65535.
    auto word = [&](std::size_t w) {
        return static_cast<std::int16_t>(block[2 * w] | block[2 * w + 1] << 8);
    };
    return {word(1), {word(2), word(3), word(4), word(5), word(6)}};
}

// The request codes. Values follow from position, box 0 up to put 13, so inserting or reordering a
// name changes which request the tests send. The text requests 0x100 and 0x101 are written as
// numbers instead.
enum fn {
    box = 0,
    circle,
    clip,
    color,
    config,
    fill,
    get,
    lineto,
    mapload,
    mapsave,
    mode,
    moveto,
    pixel,
    put
};

// Gives each test a fresh state, still in text mode, and a directory of its own for maps. A test
// has to enter a graphics mode before it can draw.
struct drawing : ::testing::Test {
    graph_state s;
    fs::path dir;
    void SetUp() override {
        ASSERT_TRUE(graph_init(s, default_font_directory()));
        // mkdtemp overwrites the X characters in place, so the name must be a writable array.
        char name[] = "/tmp/graph_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        s.map_directory = dir.string();
    }
    void TearDown() override { fs::remove_all(dir); }
    int at(int x, int y) const { return picture_at(s, x, y); }
    // Counts over the whole visible picture, so an exact total also catches stray pixels far from
    // the expected shape.
    int count(int colour) const {
        int n = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) n += at(x, y) == colour;
        return n;
    }
    // The assertion ends only this helper, not the calling test: after a refused mode the test
    // goes on in the old one.
    void enter(int m) { ASSERT_EQ(call(s, mode, {m}).error, 0); }
};

// Each row gives the mode and what it must report. The starting colour is the highest one, except
// in mode 19, where it is 15 of 256.
TEST_F(drawing, modes_report_their_picture_and_reset_the_drawing_state) {
    struct row {
        int mode, width, height, colours, colour;
    };
    for (const row r :
         {row{4, 320, 200, 4, 3}, row{5, 320, 200, 4, 3}, row{6, 640, 200, 2, 1},
          row{8, 720, 348, 2, 1}, row{13, 320, 200, 16, 15}, row{14, 640, 200, 16, 15},
          row{15, 640, 350, 2, 1}, row{16, 640, 350, 16, 15}, row{17, 640, 480, 2, 1},
          row{18, 640, 480, 16, 15}, row{19, 320, 200, 256, 15}}) {
        SCOPED_TRACE(r.mode);
        // Moves the position away from the origin so that the reset is visible below. On the first
        // pass the state is still in text mode and this request is refused, which does no harm.
        call(s, moveto, {5, 5});
        enter(r.mode);
        EXPECT_EQ(call(s, config, {}).results,
                  (std::array<int, 5>{8, r.mode, r.width, r.height, r.colours}));
        EXPECT_EQ(count(0), r.width * r.height);
        EXPECT_EQ(s.colour, r.colour);
        call(s, lineto, {1, 0});  // from 0,0: the position was reset
        EXPECT_EQ(at(0, 0), r.colour);
        EXPECT_EQ(at(1, 0), r.colour);
        EXPECT_EQ(call(s, put, {0, 0, 3}).error, 36) << "the get buffer is emptied";
    }
    // Starts from mode 18 each time so there is a graphics mode to leave. Whichever text number is
    // asked for, config reports mode 3 with no size and no colours.
    for (int text : {0, 1, 2, 3, 7, -1}) {
        enter(18);
        enter(text);
        EXPECT_EQ(call(s, config, {}).results, (std::array<int, 5>{8, 3, 0, 0, 0}));
    }
    for (int bad : {-2, 9, 12, 20, 32767}) EXPECT_EQ(call(s, mode, {bad}).error, 36) << bad;
}

// The state has entered no graphics mode yet, so these refusals come from text mode itself.
TEST_F(drawing, text_modes_refuse_everything_but_mode_and_config) {
    for (int code :
         {box, circle, clip, color, fill, get, lineto, mapload, mapsave, moveto, pixel, put})
        EXPECT_EQ(call(s, code, {1, 1, 2, 2, 2}).error, 36) << code;
    EXPECT_EQ(call(s, config, {}).error, 0);
    enter(13);
    // Repeated in a graphics mode, where a refusal can only be due to the unknown code. 0x102 is
    // the first number after the two text requests.
    for (int code : {14, 99, 0xFF, 0x102, 0xFFFF}) EXPECT_EQ(call(s, code, {}).error, 36) << code;
}

// The first argument is the drawing colour, limited by the mode's colour count; the second is the
// background, 0 to 15. In mode 4 the colours run 0 to 3, so 4 is refused.
TEST_F(drawing, colours_and_background_keep_to_the_mode) {
    enter(4);
    EXPECT_EQ(call(s, color, {4, 0}).error, 36);
    EXPECT_EQ(call(s, color, {-1, 0}).error, 36);
    EXPECT_EQ(call(s, color, {3, 16}).error, 36);
    EXPECT_EQ(call(s, color, {2, 1}).error, 0);
    EXPECT_EQ(s.palette[0], pc_colours[1]) << "colour 0 shows as the background";
    EXPECT_EQ(s.palette[2], (rgb{0xFF, 0x55, 0xFF}));
    enter(5);
    // Modes 4 and 5 share a size and colour count but not a palette: colour 2 is magenta in one
    // and light red in the other. Entering the mode also puts the background back to black.
    EXPECT_EQ(s.palette[2], (rgb{0xFF, 0x55, 0x55}));
    EXPECT_EQ(s.palette[0], (rgb{0, 0, 0}));
    enter(19);
    EXPECT_EQ(call(s, color, {255, 15}).error, 0);
    const auto& p = s.palette;
    EXPECT_EQ(p[14], (rgb{0xFF, 0xFF, 0x55}));
    // Entries 16 to 31 are a grey ramp from black to white. From 32 the hues go round in steps of
    // four entries per primary or mixed colour: blue at 32, magenta at 36, red at 40, yellow at
    // 44.
    EXPECT_EQ(p[16], (rgb{0, 0, 0}));
    EXPECT_EQ(p[31], (rgb{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(p[32], (rgb{0, 0, 0xFF}));
    EXPECT_EQ(p[36], (rgb{0xFF, 0, 0xFF}));
    EXPECT_EQ(p[40], (rgb{0xFF, 0, 0}));
    EXPECT_EQ(p[44], (rgb{0xFF, 0xFF, 0}));
    EXPECT_EQ(p[57], (rgb{0x9E, 0x7D, 0xFF}));  // the second ring starts light
    EXPECT_EQ(p[104], (rgb{0, 0, 0x71}));       // the dark rings
    EXPECT_EQ(p[255], (rgb{0, 0, 0}));
}

// A line has as many pixels as its longer side plus one: from 10,10 to 20,15 that is 10 + 1 = 11.
TEST_F(drawing, lines_draw_both_ends_and_move_the_position) {
    enter(13);
    call(s, color, {5, 0});
    call(s, moveto, {10, 10});
    call(s, lineto, {20, 15});
    EXPECT_EQ(at(10, 10), 5);
    EXPECT_EQ(at(20, 15), 5);
    EXPECT_EQ(count(5), 11);
    call(s, lineto, {20, 15});
    EXPECT_EQ(count(5), 11) << "a line to the position itself is its one pixel";
    call(s, lineto, {20, 5});
    // The vertical line from 20,15 to 20,5 has 11 pixels, but its first is already lit, so it adds
    // 10.
    EXPECT_EQ(count(5), 11 + 10);
    // Off the picture and back: only the pixels on the picture, none wrapped to another row.
    call(s, moveto, {-30000, 100});
    // Crosses row 100 from far left to far right and adds exactly its 320 pixels, giving 341.
    call(s, lineto, {30000, 100});
    EXPECT_EQ(count(5), 21 + 320);
    call(s, moveto, {319, -5});
    // This diagonal never touches the picture: it starts at x 319 with y -5, and by y 0 it has
    // reached x 324. A missing check on x would let such pixels spill into the start of the next
    // row.
    call(s, lineto, {330, 6});
    EXPECT_EQ(at(319, 0), 0);
    EXPECT_EQ(at(0, 1), 0);
}

// Style 2 draws the outline and style 3 the filled box; other styles are refused.
TEST_F(drawing, boxes_take_corners_in_any_order) {
    enter(13);
    EXPECT_EQ(call(s, box, {30, 20, 10, 5, 2}).error, 0);
    // Corners are included, so x 10 to 30 is 21 wide and y 5 to 20 is 16 high. The two full rows
    // give 42 and the sides, without the corners, 2 * 14 = 28: 70 in all.
    EXPECT_EQ(count(15), 2 * 21 + 2 * 14);
    EXPECT_EQ(at(10, 5), 15);
    EXPECT_EQ(at(30, 20), 15);
    EXPECT_EQ(at(20, 12), 0);
    EXPECT_EQ(call(s, box, {10, 5, 30, 20, 3}).error, 0);
    // The filled box covers the outline drawn before it, so the count is just 21 * 16 = 336.
    EXPECT_EQ(count(15), 21 * 16);
    for (int style : {0, 1, 4, -1}) EXPECT_EQ(call(s, box, {0, 0, 5, 5, style}).error, 36);
    EXPECT_EQ(call(s, box, {-100, -100, 1000, 1000, 3}).error, 0);
    EXPECT_EQ(count(15), 320 * 200);
}

// Arguments are centre, horizontal radius, vertical radius and style. The list mixes round, flat,
// tall and zero-radius shapes, since the thin ones are where an ellipse routine most easily drops
// its end points.
TEST_F(drawing, circles_meet_their_four_extreme_points_and_are_symmetric) {
    enter(18);
    struct radii {
        int rx, ry;
    };
    for (const radii r : {radii{0, 0}, radii{1, 1}, radii{10, 10}, radii{50, 20}, radii{3, 40},
                          radii{100, 1}, radii{0, 7}, radii{9, 0}, radii{200, 200}}) {
        SCOPED_TRACE(testing::Message() << r.rx << "," << r.ry);
        for (int style : {2, 3}) {
            // Entering the mode again clears the picture; otherwise the previous shape could
            // supply the pixels looked for here.
            enter(18);
            ASSERT_EQ(call(s, circle, {320, 240, r.rx, r.ry, style}).error, 0);
            EXPECT_EQ(at(320 + r.rx, 240), 15);
            EXPECT_EQ(at(320 - r.rx, 240), 15);
            EXPECT_EQ(at(320, 240 + r.ry), 15);
            EXPECT_EQ(at(320, 240 - r.ry), 15);
            // One step past the extreme must be empty, so the shape is not a pixel too wide or too
            // tall.
            EXPECT_EQ(at(320 + r.rx + 1, 240), 0);
            EXPECT_EQ(at(320, 240 - r.ry - 1), 0);
            // Compares each pixel with its mirror image about 320,240. Row 0 and column 0 are left
            // out because their mirrors, row 480 and column 640, lie off the picture.
            for (int y = 1; y < 480; ++y)
                for (int dx = 0; dx < 320; ++dx) {
                    ASSERT_EQ(at(320 + dx, y), at(320 - dx, y)) << dx << "," << y;
                    ASSERT_EQ(at(320 + dx, y), at(320 + dx, 480 - y)) << dx << "," << y;
                }
            // The centre is checked for the filled style only: an outline may or may not cover it,
            // depending on the radii.
            if (style == 3) {
                EXPECT_EQ(at(320, 240), 15);
            }
        }
    }
    enter(18);
    // With radii 1 and 0 the ellipse flattens to the three pixels 319 to 321 on row 240.
    call(s, circle, {320, 240, 1, 0, 2});
    EXPECT_EQ(count(15), 3);
    call(s, circle, {100, 100, 0, 0, 2});
    EXPECT_EQ(count(15), 4) << "radius 0 is one pixel";
    // A negative radius is an error even though a centre off the picture is not.
    EXPECT_EQ(call(s, circle, {1, 1, -1, 4, 2}).error, 36);
    EXPECT_EQ(call(s, circle, {1, 1, 4, -1, 3}).error, 36);
    EXPECT_EQ(call(s, circle, {1, 1, 4, 4, 1}).error, 36);
    // Radii far past the picture, centres far outside: clipped, never outside the buffer.
    EXPECT_EQ(call(s, circle, {-32768, 32767, 32767, 32767, 3}).error, 0);
    EXPECT_EQ(call(s, circle, {0, 0, 32767, 32767, 2}).error, 0);
}

TEST_F(drawing, an_outline_has_no_gaps) {
    enter(18);
    call(s, circle, {320, 240, 150, 60, 2});
    // Filling inside the outline must not leak out of it.
    call(s, color, {4, 0});
    // The border colour 15 is what the outline was drawn in, the mode's starting colour. Pixel 0,0
    // works as the leak detector.
    ASSERT_EQ(call(s, fill, {320, 240, 15}).error, 0);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(320, 240), 4);
}

TEST_F(drawing, clip_keeps_drawing_inside_its_rectangle) {
    enter(13);
    // The corners are given in reverse and still make the rectangle x 10 to 50, y 20 to 40, edges
    // included: 41 * 21 pixels.
    call(s, clip, {50, 40, 10, 20});
    call(s, box, {0, 0, 319, 199, 3});
    EXPECT_EQ(count(15), 41 * 21);
    EXPECT_EQ(at(10, 20), 15);
    EXPECT_EQ(at(50, 40), 15);
    EXPECT_EQ(at(51, 40), 0);
    call(s, color, {2, 0});
    call(s, moveto, {0, 30});
    call(s, lineto, {319, 30});
    EXPECT_EQ(at(9, 30), 0);
    EXPECT_EQ(at(10, 30), 2);
    call(s, pixel, {5, 5});
    EXPECT_EQ(at(5, 5), 0);
    // Radius 100 round 30,30 covers the whole clip rectangle, whose corners are only about 22
    // away, so the count must equal its full area.
    call(s, circle, {30, 30, 100, 100, 3});
    EXPECT_EQ(count(2), 41 * 21);
    // Text is not clipped.
    call(s, 0x100, {0, 0, 'A', 14});
    // Cell 0,0 lies wholly outside the clip rectangle, so a single pixel of colour 14 proves that
    // text ignores it.
    EXPECT_GT(count(14), 0);
    // A rectangle wholly outside the picture leaves nothing to draw on.
    call(s, clip, {400, 0, 500, 10});
    call(s, box, {0, 0, 319, 199, 3});
    // Colour 1 has not been used in this test so far, so its count shows only what is drawn from
    // here on.
    call(s, color, {1, 0});
    call(s, box, {0, 0, 319, 199, 3});
    EXPECT_EQ(count(1), 0);
    // An oversized rectangle is cut to the picture, and setting it replaces the empty one.
    call(s, clip, {-10, -10, 10000, 10000});
    call(s, box, {0, 0, 319, 199, 3});
    EXPECT_EQ(count(1), 320 * 200);
}

// The third argument of fill is the border colour to stop at; -1 means to fill the connected area
// that has the colour of the starting pixel.
TEST_F(drawing, fill_is_four_connected_and_bounded) {
    enter(13);
    call(s, color, {1, 0});
    call(s, box, {10, 10, 30, 30, 2});
    // A diagonal gap does not let a 4-connected fill out.
    call(s, color, {0, 0});
    call(s, pixel, {30, 30});
    call(s, color, {4, 0});
    ASSERT_EQ(call(s, fill, {20, 20, 1}).error, 0);
    // The outline runs from 10 to 30, leaving 11 to 29 inside, 19 each way. The opened corner
    // 30,30 touches the inside only diagonally at 29,29.
    EXPECT_EQ(count(4), 19 * 19) << "inside, not through the corner";
    EXPECT_EQ(at(0, 0), 0);
    // Default fills the colour found there, bounded by any other colour.
    call(s, color, {2, 0});
    ASSERT_EQ(call(s, fill, {0, 0, -1}).error, 0);
    EXPECT_EQ(at(319, 199), 2);
    EXPECT_EQ(at(20, 20), 4);
    // Mode 13 has colours 0 to 15, so 16 is no border colour, and -1 is the only negative value
    // with a meaning.
    EXPECT_EQ(call(s, fill, {0, 0, 16}).error, 36);
    EXPECT_EQ(call(s, fill, {0, 0, -2}).error, 36);
    EXPECT_EQ(call(s, fill, {-5, 0, -1}).error, 0) << "outside the picture: nothing";
    // Bounded by the clip rectangle too.
    enter(13);
    call(s, clip, {0, 0, 99, 99});
    call(s, fill, {5, 5, -1});
    EXPECT_EQ(count(15), 100 * 100);
    // Filling with the border's colour over pixels of the drawing colour ends.
    enter(13);
    call(s, pixel, {50, 50});
    // Colour 3 occurs nowhere, so nothing stops the fill. It has to pass over the pixel that
    // already has colour 15 and still finish.
    ASSERT_EQ(call(s, fill, {0, 0, 3}).error, 0);
    EXPECT_EQ(count(15), 320 * 200);
}

TEST_F(drawing, fill_of_a_worst_case_maze_needs_no_recursion) {
    enter(18);
    // A one-pixel serpentine path through the whole picture, and a checkerboard beside it:
    // a recursive fill would go as deep as the path is long.
    call(s, color, {1, 0});
    // Walls stand on the odd rows, with a one-pixel gap at the left end on rows 1, 5, 9 and at the
    // right on rows 3, 7, 11. The way through is 240 rows of 640 plus 240 gaps, 153,840 pixels.
    for (int y = 1; y < 480; y += 2) {
        call(s, moveto, {(y / 2) % 2 ? 0 : 1, y});
        call(s, lineto, {(y / 2) % 2 ? 638 : 639, y});
    }
    call(s, color, {7, 0});
    ASSERT_EQ(call(s, fill, {0, 0, 1}).error, 0);
    // If the fill gave up anywhere along the path, pixels of colour 0 would remain.
    EXPECT_EQ(count(0), 0);
    enter(18);
    for (int y = 0; y < 480; ++y)
        for (int x = y % 2; x < 640; x += 2) call(s, pixel, {x, y});
    call(s, color, {3, 0});
    // Square 1,0 is one of the unlit ones; its side neighbours are lit and its diagonal ones must
    // not be reached.
    ASSERT_EQ(call(s, fill, {1, 0, -1}).error, 0);
    EXPECT_EQ(count(3), 1) << "4-connected: a checkerboard square is alone";
}

// Operations in order: or, and, inverted source, plain copy, exclusive or. With destination 1010
// and source 0110, or gives 1110 and exclusive or gives 1100; the inverted source 1001 ignores the
// destination.
TEST_F(drawing, put_combines_the_get_buffer_by_its_operation) {
    struct row {
        int op;
        int d, s, expected;
    };
    for (const row r : {row{0, 0b1010, 0b0110, 0b1110}, row{1, 0b1010, 0b0110, 0b0010},
                        row{2, 0b1010, 0b0110, 0b1001}, row{3, 0b1010, 0b0110, 0b0110},
                        row{4, 0b1010, 0b0110, 0b1100}}) {
        SCOPED_TRACE(r.op);
        enter(13);
        call(s, color, {r.s, 0});
        call(s, box, {0, 0, 3, 2, 3});
        // Takes the 4 by 3 rectangle with its corners reversed. The checks at 103,102 and 104,102
        // then confirm the size that put writes.
        call(s, get, {3, 2, 0, 0});
        call(s, color, {r.d, 0});
        call(s, box, {100, 100, 103, 102, 3});
        ASSERT_EQ(call(s, put, {100, 100, r.op}).error, 0);
        EXPECT_EQ(at(100, 100), r.expected);
        EXPECT_EQ(at(103, 102), r.expected);
        EXPECT_EQ(at(104, 102), 0);
    }
    enter(4);
    call(s, color, {1, 0});
    call(s, pixel, {0, 0});
    call(s, get, {0, 0, 0, 0});
    // Inverting colour 1 must keep only the mode's two bits: 1 becomes 2, not 254.
    call(s, put, {5, 5, 2});
    EXPECT_EQ(at(5, 5), 2) << "reset stays within the mode's colours";
    EXPECT_EQ(call(s, put, {0, 0, 5}).error, 36);
    EXPECT_EQ(call(s, put, {0, 0, -1}).error, 36);
    // Put past every edge, and inside a clip rectangle.
    enter(13);
    // A get reaching past the picture is cut to it, so the stored size is 320 by 200 and not the
    // 451 by 351 asked for.
    call(s, get, {-50, -50, 400, 300});
    EXPECT_EQ(s.get_width, 320);
    EXPECT_EQ(s.get_height, 200);
    // At 319 or -319 a single column still shows, and at the 16-bit limits nothing does; both
    // count as success.
    for (int x : {-32768, -319, 0, 319, 32767})
        for (int y : {-32768, -199, 0, 199, 32767}) EXPECT_EQ(call(s, put, {x, y, 3}).error, 0);
    call(s, get, {400, 400, 500, 500});
    EXPECT_EQ(call(s, put, {0, 0, 3}).error, 36) << "a get wholly outside empties the buffer";
    enter(13);
    call(s, box, {0, 0, 9, 9, 3});
    call(s, get, {0, 0, 9, 9});
    // Paints the source square out again, so that the later count sees only what put has drawn.
    call(s, color, {0, 0});
    call(s, box, {0, 0, 9, 9, 3});
    call(s, clip, {25, 25, 100, 100});
    call(s, put, {20, 20, 3});
    // Put would cover 20 to 29 each way; the clip rectangle starts at 25, leaving 25 to 29.
    EXPECT_EQ(count(15), 5 * 5);
    EXPECT_EQ(at(25, 25), 15);
}

// Reads with libpng directly rather than through mapload, so the stored header, palette and
// indices are seen unconverted. The row arithmetic takes one byte per pixel, as in the 8-bit
// indexed files a save makes.
std::vector<std::uint8_t> read_png(const fs::path& path, png_uint_32& w, png_uint_32& h, int& depth,
                                   int& type, int& interlace, int& palette_size,
                                   std::vector<png_color>& palette) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    png_colorp entries = nullptr;
    palette_size = 0;
    png_get_PLTE(png, info, &entries, &palette_size);
    // The entries belong to libpng's info structure, so they are copied out before that is
    // destroyed.
    palette.assign(entries, entries + palette_size);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, &pixels[y * w], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return pixels;
}

// Runs once for each colour count, 4, 2, 16 and 256. Each save replaces map7 from the pass before.
TEST_F(drawing, maps_are_saved_as_indexed_pngs_and_read_back) {
    for (int m : {4, 6, 13, 19}) {
        SCOPED_TRACE(m);
        enter(m);
        call(s, color, {1, 2});
        call(s, box, {1, 1, 20, 10, 3});
        // 255 is one of several blacks in the 256-colour palette; a colour of its own instead.
        const int last = s.colours == 256 ? 100 : s.colours - 1;
        call(s, color, {last, 2});
        // Marks the far corner, so a lost last row or column shows up.
        call(s, pixel, {s.width - 1, s.height - 1});
        ASSERT_EQ(call(s, mapsave, {7}).error, 0);
        png_uint_32 w, h;
        int depth, type, interlace, entries;
        std::vector<png_color> palette;
        const auto px = read_png(dir / "map7.png", w, h, depth, type, interlace, entries, palette);
        EXPECT_EQ(w, static_cast<png_uint_32>(s.width));
        EXPECT_EQ(h, static_cast<png_uint_32>(s.height));
        EXPECT_EQ(depth, 8);
        EXPECT_EQ(type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(entries, s.colours);
        EXPECT_EQ(palette[0].green, 0xAA) << "colour 0 saved as the background, green";
        EXPECT_EQ(px[0], 0);
        EXPECT_EQ(px[1 * w + 1], 1);
        EXPECT_EQ(px[w * h - 1], last);
        // Copied now because entering the mode again clears the pixels.
        const auto saved = s.pixels;
        enter(m);
        // Entering the mode also resets the background, and loading matches colours against the
        // current palette. Choosing the same pair again restores the green that colour 0 was saved
        // with.
        call(s, color, {1, 2});
        ASSERT_EQ(call(s, mapload, {7}).error, 0);
        EXPECT_TRUE(
            std::equal(saved.begin(), saved.begin() + s.width * s.height, s.pixels.begin()));
    }
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "map7.png") << "no temporary left";
    enter(18);
    // Three failures are told apart: 20 for a map that is not there, 36 for a bad number or an
    // unsuitable file, 29 for a save that cannot be written.
    EXPECT_EQ(call(s, mapload, {8}).error, 20);
    // Map 7 was last saved in mode 19, at 320 by 200, while mode 18 is 640 by 480.
    EXPECT_EQ(call(s, mapload, {7}).error, 36) << "a map of another size";
    EXPECT_EQ(call(s, mapsave, {-1}).error, 36);
    EXPECT_EQ(call(s, mapload, {-1}).error, 36);
    std::ofstream(dir / "map9.png") << "not a picture";
    EXPECT_EQ(call(s, mapload, {9}).error, 36);
    s.map_directory = (dir / "missing").string();
    EXPECT_EQ(call(s, mapsave, {1}).error, 29);
}

TEST_F(drawing, any_png_of_the_size_loads_as_the_nearest_colours) {
    enter(4);
    // An RGB picture: near-cyan, near-magenta and grey.
    std::vector<std::uint8_t> rgb_rows(320 * 200 * 3, 0x80);
    // Three bytes make a pixel, so this line sets pixel 0,0 and the next sets 1,0. F0 60 F0
    // differs from the palette's FF 55 FF by only 15, 11 and 15, so it must load as colour 2.
    rgb_rows[0] = 0x40, rgb_rows[1] = 0xF0, rgb_rows[2] = 0xF0;
    rgb_rows[3] = 0xF0, rgb_rows[4] = 0x60, rgb_rows[5] = 0xF0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 320, image.height = 200, image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&image, (dir / "map3.png").c_str(), 0, rgb_rows.data(), 0,
                                        nullptr));
    ASSERT_EQ(call(s, mapload, {3}).error, 0);
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(1, 0), 2);
}

TEST_F(drawing, a_failed_save_leaves_the_older_map_whole) {
    enter(13);
    ASSERT_EQ(call(s, mapsave, {2}).error, 0);
    const auto before = fs::file_size(dir / "map2.png");
    // A picture of noise, and a file size limit it cannot fit: the write fails part way.
    std::mt19937 random(7);
    // Random 4-bit colours hardly compress: 64,000 pixels need about 32,000 bytes, far over the
    // 4096 allowed below. The blank picture saved first would have been too small to hit the
    // limit.
    for (auto& p : s.pixels) p = static_cast<std::uint8_t>(random() & 15);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that the save can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    // The limit applies to the whole process, so the result is kept and the limit and handler are
    // restored before an expectation can print.
    const int error = call(s, mapsave, {2}).error;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(error, 29);
    EXPECT_EQ(fs::file_size(dir / "map2.png"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "the temporary is removed";
}

TEST_F(drawing, a_save_never_writes_through_a_planted_link) {
    enter(13);
    // Links another user could plant at the names a save once took: none is followed.
    const fs::path victim = dir / "victim.txt";
    { std::ofstream(victim) << "mine"; }
    // Covers a name containing this process's id and a fixed one; both links point at the victim
    // file.
    for (const std::string& name :
         {"map3.png." + std::to_string(getpid()) + ".tmp", std::string("map3.png.tmp")})
        fs::create_symlink(victim, dir / name);
    ASSERT_EQ(call(s, mapsave, {3}).error, 0);
    // Still the four bytes of "mine": nothing was written through a link.
    EXPECT_EQ(fs::file_size(victim), 4u);
    // symlink_status looks at the entry itself, so a link at this name would not pass as a regular
    // file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "map3.png")));
    // The four entries are the victim, the two planted links and the saved map.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4)
        << "no temporary is left";
}

TEST_F(drawing, text_draws_glyphs_in_the_cell_on_colour_zero) {
    ASSERT_TRUE(s.fonts[0].loaded() && s.fonts[1].loaded() && s.fonts[2].loaded())
        << "the console fonts are missing";
    EXPECT_EQ(call(s, 0x100, {0, 0, 'A', 7}).error, 0) << "nothing to do in a text mode";
    struct row {
        int mode, cell;
    };
    // Each mode goes with its cell height; cells are 8 pixels wide in all of them. Mode 8 is the
    // one whose height does not divide evenly: 348 is 24 cells of 14 and 12 lines over.
    for (const row r : {row{13, 8}, row{16, 14}, row{18, 16}, row{8, 14}, row{19, 8}}) {
        SCOPED_TRACE(r.mode);
        enter(r.mode);
        // A lit background makes the blank below prove something: it has to clear its cell, not
        // just skip it.
        call(s, box, {0, 0, 100, 100, 3});
        // Arguments are row, column, character and attribute, so this cell is x 16 to 23 and
        // starts one cell height down. The upper digit of the attribute gives no background
        // colour.
        call(s, 0x100, {1, 2, ' ', 0x1F});
        for (int y = r.cell; y < 2 * r.cell; ++y)
            for (int x = 16; x < 24; ++x) ASSERT_EQ(at(x, y), 0) << "a blank is colour 0";
        call(s, 0x100, {1, 2, 0xDB, 0x1E});  // the full block
        // With 256 colours only the low four bits count, 0x1E giving 14 and not 30. Otherwise the
        // attribute is masked to the mode: 14 with 16 colours, but 0 with two, where the block
        // comes out in colour 0.
        const int fg = s.colours == 256 ? 14 : 0x1E & (s.colours - 1);
        for (int y = r.cell; y < 2 * r.cell; ++y)
            for (int x = 16; x < 24; ++x) ASSERT_EQ(at(x, y), fg);
        call(s, 0x100, {0, 0, 'H', 0x0F});
        int lit = 0;
        for (int y = 0; y < r.cell; ++y)
            for (int x = 0; x < 8; ++x) lit += at(x, y) != 0;
        // Loose bounds that accept differing letter shapes but reject an empty or solid cell; for
        // the 8-line font that is 11 to 53 pixels.
        EXPECT_GT(lit, 10);
        EXPECT_LT(lit, 8 * r.cell - 10);
        // The last whole cell is drawn; one past it, or partly outside, is not.
        const int rows = s.height / r.cell, columns = s.width / 8;
        call(s, 0x100, {rows - 1, columns - 1, 0xDB, 1});
        EXPECT_EQ(at(s.width - 1, rows * r.cell - 1), 1);
        // Cells off the grid are ignored without an error. In mode 8 the first of these would fall
        // in the partial row checked next.
        for (const auto& cell : {std::pair{rows, 0}, std::pair{0, columns}, std::pair{-1, 0},
                                 std::pair{0, -1}, std::pair{32767, 32767}})
            EXPECT_EQ(call(s, 0x100, {cell.first, cell.second, 0xDB, 3}).error, 0);
        if (s.height % r.cell) {
            EXPECT_EQ(at(0, s.height - 1), 0) << "a partial last row stays empty";
        }
    }
    // Box drawing, the symbols of the control bytes and letters all have glyphs.
    enter(18);
    for (int ch :
         {0x01, 0x03, 0x10, 0x11, 0x18, 0x41, 0x7F, 0x82, 0xB3, 0xC4, 0xC5, 0xDB, 0xE1, 0xFB}) {
        const auto& f = s.fonts[2];
        // A character's 16 rows lie together at its code times 16; one non-zero row is enough to
        // show that it has a shape.
        EXPECT_TRUE(std::any_of(&f.rows[static_cast<std::size_t>(ch) * 16],
                                &f.rows[static_cast<std::size_t>(ch) * 16 + 16],
                                [](auto b) { return b != 0; }))
            << ch;
    }
}

TEST_F(drawing, text_scroll_moves_cell_rows_and_clears_what_it_leaves) {
    enter(13);
    // Gives each text row in column 0 its own colour, row modulo 15 plus 1: row 2 is 3, row 5 is
    // 6, row 24 is 10.
    for (int row = 0; row < 25; ++row) call(s, 0x100, {row, 0, 0xDB, row % 15 + 1});
    // Arguments are top row, left column, bottom row, right column and lines. A positive count
    // moves the text up, so row 0 takes row 2's colour and rows 23 and 24 are cleared.
    call(s, 0x101, {0, 0, 24, 0, 2});
    EXPECT_EQ(at(0, 0), 3);
    EXPECT_EQ(at(7, 22 * 8), 10) << "row 22 holds what row 24 held";
    EXPECT_EQ(at(0, 23 * 8), 0);
    EXPECT_EQ(at(0, 199), 0);
    // A negative count moves down: what was on row 0 is now on row 1, and row 0 is cleared.
    call(s, 0x101, {0, 0, 24, 0, -1});
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(0, 8), 3);
    // A count of 0 clears the rectangle, here rows 5 to 10, which is y 40 to 87.
    call(s, 0x101, {5, 0, 10, 0, 0});
    for (int y = 40; y < 88; ++y) EXPECT_EQ(at(0, y), 0);
    // After two rows up and one down, row r holds what row r + 1 began with. Row 4 therefore shows
    // 6 and row 11 shows 13, both untouched by the clearing.
    EXPECT_EQ(at(0, 39), 6);
    EXPECT_EQ(at(0, 88), 13);
    // Out-of-range cells and line counts are kept to the picture.
    for (auto a : {std::array{-5, -5, 100, 100, 1}, std::array{0, 0, 24, 39, 200},
                   std::array{10, 10, 5, 5, 1}, std::array{0, 0, 24, 39, -32768}})
        EXPECT_EQ(call(s, 0x101, {a[0], a[1], a[2], a[3], a[4]}).error, 0);
    // The 200-line scroll over the full 25 by 40 cells has emptied the picture, and the others
    // bring nothing back.
    EXPECT_EQ(count(0), 320 * 200);
}

// The PC's own shapes in every cell height: the double-line box corners (which the console
// fonts draw as single lines in some cells), superscript n at 252, and the arrows.
TEST_F(drawing, the_fonts_have_the_pcs_glyphs) {
    // One expected shape: the font's index, the character's number, and its rows from top to
    // bottom. The highest bit is the leftmost pixel, so 0x80 is a single dot at the left edge.
    struct glyph {
        std::size_t font;
        std::size_t ch;
        std::vector<std::uint8_t> rows;
    };
    const std::vector<glyph> glyphs = {
        {0, 201, {0x00, 0x00, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36}},
        {0, 188, {0x36, 0x36, 0xF6, 0x06, 0xFE, 0x00, 0x00, 0x00}},
        {0, 252, {0x78, 0x6C, 0x6C, 0x6C, 0x6C, 0x00, 0x00, 0x00}},
        {0, 16, {0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0x00}},
        {0, 26, {0x00, 0x18, 0x0C, 0xFE, 0x0C, 0x18, 0x00, 0x00}},
        {1,
         187,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x06, 0xF6, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36}},
        {1,
         200,
         {0x36, 0x36, 0x36, 0x36, 0x36, 0x37, 0x30, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {1,
         252,
         {0x00, 0xD8, 0x6C, 0x6C, 0x6C, 0x6C, 0x6C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {1,
         31,
         {0x00, 0x00, 0x00, 0xFE, 0xFE, 0x7C, 0x7C, 0x38, 0x38, 0x10, 0x00, 0x00, 0x00, 0x00}},
        {2,
         201,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
          0x36}},
        {2,
         24,
         {0x00, 0x00, 0x18, 0x3C, 0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x00, 0x00,
          0x00}},
    };
    for (const auto& g : glyphs) {
        const cell_font& f = s.fonts[g.font];
        // Stops the test on a wrong height, since the slice below is computed from the expected
        // row count and would otherwise cut across characters.
        ASSERT_EQ(static_cast<std::size_t>(f.height), g.rows.size())
            << "the fonts are missing (fonts-pc)";
        const auto h = g.rows.size();
        // Character n takes h bytes from n * h; in the 8-line font, 201 occupies bytes 1608 to
        // 1615.
        const std::vector<std::uint8_t> have(
            f.rows.begin() + static_cast<std::ptrdiff_t>(g.ch * h),
            f.rows.begin() + static_cast<std::ptrdiff_t>((g.ch + 1) * h));
        EXPECT_EQ(have, g.rows) << "character " << g.ch << " in the " << h << "-line font";
    }
    // Without the PC's fonts the console fonts still give every cell height.
    const auto console_only = load_cell_fonts("/nonexistent:/usr/share/consolefonts");
    // The path is a list separated by colons, and the directory that does not exist is passed
    // over.
    for (const auto& f : console_only) EXPECT_TRUE(f.loaded());
}

TEST_F(drawing, text_without_fonts_is_not_drawn) {
    graph_state bare;
    // Starting succeeds without fonts; only text drawing is lost.
    ASSERT_TRUE(graph_init(bare, "/nonexistent"));
    call(bare, mode, {13});
    call(bare, box, {0, 0, 50, 50, 3});
    EXPECT_EQ(call(bare, 0x100, {0, 0, 'A', 2}).error, 0);
    EXPECT_EQ(picture_at(bare, 0, 0), 15) << "the cell is left as it was";
    // A file that exists but is not a font gives an unloaded one.
    EXPECT_FALSE(load_psf_font("/etc/hostname").loaded());
}

// A fixed seed makes a failing run repeatable with the same standard library. The ranges mix the
// full 16-bit span, values around the picture's size, and small ones that hit valid styles and
// operations.
TEST_F(drawing, random_requests_stay_inside_the_buffers) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> code(0, 15), any(-32768, 32767), small(-50, 700),
        tiny(-2, 8);
    const std::array modes = {4, 5, 6, 8, 13, 14, 15, 16, 17, 18, 19, 3};
    for (int i = 0; i < 20000; ++i) {
        // Changes mode every 500 requests and goes through the list, text mode included. Random
        // mode requests can switch it in between as well.
        if (i % 500 == 0) enter(modes[static_cast<std::size_t>(i / 500) % modes.size()]);
        int c = code(random);
        // Map requests are left out, which keeps files out of the run and leaves 0 and 36 as the
        // only errors to accept.
        if (c == mapsave || c == mapload) continue;
        // Codes 14 and 15 are unknown to the handler, so they stand here for the two text
        // requests.
        if (c == 14) c = 0x100;
        if (c == 15) c = 0x101;
        // The kind shifts which range each argument gets. The fifth, often a style, is
        // picture-sized for kind 0, small for kind 1 and unrestricted for kind 2.
        auto arg = [&](int k) {
            return k % 3 == 0 ? any(random) : k % 3 == 1 ? small(random) : tiny(random);
        };
        const int kind = static_cast<int>(random() % 3);
        const auto a =
            call(s, c, {arg(kind), arg(kind + 1), arg(kind), arg(kind + 2) % 300, arg(kind + 1)});
        ASSERT_TRUE(a.error == 0 || a.error == 36) << c << " gave " << a.error;
    }
}

TEST(keys, window_keys_give_the_pc_keyboards_make_codes) {
    struct row {
        SDL_Scancode key;
        int make;
    };
    // The arrows and the block around Home give the same codes as the number pad, with no prefix.
    // A key without a code, such as F13 here, gives 0.
    for (const row r : {row{SDL_SCANCODE_A, 0x1E},        row{SDL_SCANCODE_Z, 0x2C},
                        row{SDL_SCANCODE_1, 0x02},        row{SDL_SCANCODE_0, 0x0B},
                        row{SDL_SCANCODE_SPACE, 0x39},    row{SDL_SCANCODE_RETURN, 0x1C},
                        row{SDL_SCANCODE_ESCAPE, 0x01},   row{SDL_SCANCODE_BACKSPACE, 0x0E},
                        row{SDL_SCANCODE_TAB, 0x0F},      row{SDL_SCANCODE_UP, 0x48},
                        row{SDL_SCANCODE_DOWN, 0x50},     row{SDL_SCANCODE_LEFT, 0x4B},
                        row{SDL_SCANCODE_RIGHT, 0x4D},    row{SDL_SCANCODE_HOME, 0x47},
                        row{SDL_SCANCODE_END, 0x4F},      row{SDL_SCANCODE_PAGEUP, 0x49},
                        row{SDL_SCANCODE_PAGEDOWN, 0x51}, row{SDL_SCANCODE_INSERT, 0x52},
                        row{SDL_SCANCODE_DELETE, 0x53},   row{SDL_SCANCODE_F1, 0x3B},
                        row{SDL_SCANCODE_F10, 0x44},      row{SDL_SCANCODE_F11, 0x57},
                        row{SDL_SCANCODE_F12, 0x58},      row{SDL_SCANCODE_LSHIFT, 0x2A},
                        row{SDL_SCANCODE_RSHIFT, 0x36},   row{SDL_SCANCODE_LCTRL, 0x1D},
                        row{SDL_SCANCODE_LALT, 0x38},     row{SDL_SCANCODE_SLASH, 0x35},
                        row{SDL_SCANCODE_GRAVE, 0x29},    row{SDL_SCANCODE_F13, 0}})
        EXPECT_EQ(make_code_of(r.key), r.make) << SDL_GetScancodeName(r.key);
    // One bit per modifier: 1 right shift, 2 left shift, 4 control, 8 alt, 0x40 caps lock. Right
    // shift with left control is therefore 1 + 4 = 5.
    EXPECT_EQ(bios_shift_state(KMOD_LSHIFT), 0x02);
    EXPECT_EQ(bios_shift_state(KMOD_RSHIFT | KMOD_LCTRL), 0x05);
    EXPECT_EQ(bios_shift_state(KMOD_RALT), 0x08);
    EXPECT_EQ(bios_shift_state(KMOD_CAPS), 0x40);
}

}  // namespace
}  // namespace morvenix
