// The BIOS video service tells the host what it wrote and scrolled on the shown page, while
// that text is forwarded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"

namespace morvenix {
namespace {

std::vector<std::string> seen;

void record_character(std::uint8_t row, std::uint8_t column, std::uint8_t ch,
                      std::uint8_t attribute) {
    seen.push_back("c " + std::to_string(row) + " " + std::to_string(column) + " " +
                   std::to_string(ch) + " " + std::to_string(attribute));
}
void record_scroll(std::uint8_t top, std::uint8_t left, std::uint8_t bottom, std::uint8_t right,
                   std::int16_t lines) {
    seen.push_back("s " + std::to_string(top) + " " + std::to_string(left) + " " +
                   std::to_string(bottom) + " " + std::to_string(right) + " " +
                   std::to_string(lines));
}

class platform_text_hooks : public ::testing::Test {
protected:
    void SetUp() override {
        platform_init_backend(backend_kind::stream);
        seen.clear();
        previous = platform.host;
        recorder = plain_platform_host();
        recorder.bios_character = record_character;
        recorder.bios_scroll = record_scroll;
        install_platform_host(recorder);
        forward_bios_text(true);
    }
    void TearDown() override {
        forward_bios_text(false);
        install_platform_host(*previous);
    }
    platform_host recorder{};
    const platform_host* previous = nullptr;
};

TEST_F(platform_text_hooks, writes_and_scrolls_of_the_shown_page_are_reported) {
    video_call(0x0200, 0, 0, 0x0A4E);  // cursor to row 10, column 78
    video_call(0x0941, 0x000C, 3);     // three A in attribute 0Ch: runs on into row 11
    video_call(0x0A42, 0x0005, 1);     // B, the cell's attribute kept, colour 5
    EXPECT_EQ(peek_byte(colour_text_segment, (10 * 80 + 78) * 2 + 1), 12);
    video_call(0x0200, 0, 0, 0x184F);            // the last cell of the screen
    video_call(0x0E43, 0x0002);                  // teletype C there scrolls the screen up
    video_call(0x0E0D);                          // carriage return draws nothing
    video_call(0x0600, 0x0700, 0x0102, 0x0304);  // clear rows 1-3, columns 2-4
    video_call(0x0702, 0x0700, 0x0000, 0x184F);  // two lines down
    const std::vector<std::string> expected = {
        "c 10 78 65 12", "c 10 79 65 12", "c 11 0 65 12", "c 10 78 66 5",
        "c 24 79 67 2",  "s 0 0 24 79 1", "s 1 2 3 4 0",  "s 0 0 24 79 -2",
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(platform_text_hooks, other_pages_and_text_not_forwarded_report_nothing) {
    video_call(0x0941, 0x010C, 1);  // page 1 is not shown
    video_call(0x0E41, 0x0100);
    forward_bios_text(false);
    video_call(0x0941, 0x000C, 1);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace morvenix
