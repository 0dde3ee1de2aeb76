// link: the copy of the own executable with its block filled in, followed by the listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/program_text.h"
#include "compiler/lexer.h"
#include "fixture.h"
#include "shell/runner.h"
#include "shell/standalone.h"
#include "shell/startup.h"

namespace morvenix {

// Searched for through the array itself, so that the test adds no second copy of the marker.
extern volatile std::uint8_t link_image[16];

namespace {

std::vector<char> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int32_t little_endian(const std::vector<char>& bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return size == 2 ? static_cast<std::int16_t>(value) : static_cast<std::int32_t>(value);
}

class shell_link : public ::testing::Test {
protected:
    void SetUp() override {
        m_directory = std::filesystem::temp_directory_path() /
                      ("morvenix_link_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_directory);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_directory);
    }
    void TearDown() override {
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_directory);
        new_program();
        base.settings = settings_state{};
        testing::fresh_tables();
    }

    // Links the program to `name` and returns the bytes behind the marker: the block.
    static std::vector<char> linked_block(const std::string& name) {
        const std::string line = name + "\n";
        token t;
        start_token(t, line.c_str());
        command_link(t);
        const std::vector<char> bytes = file_bytes(name);
        std::vector<char> marker(6);
        for (std::size_t i = 0; i < marker.size(); ++i)
            marker[i] = static_cast<char>(link_image[i]);
        const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
        EXPECT_NE(at, bytes.end());
        if (at == bytes.end()) return {};
        const auto block = at + 6;
        return {block, block + 10};
    }

private:
    std::filesystem::path m_directory;
    std::filesystem::path m_previous;
};

TEST_F(shell_link, block_records_the_settings_and_the_own_length) {
    testing::fresh_tables(200, 300, 100);
    base.settings.symbol_capacity = 200;
    base.settings.pcode_capacity = 300;
    base.settings.numbered_mode = 0;
    store_append("print 1\n", 0);
    const std::vector<char> block = linked_block("copy.exe");
    ASSERT_EQ(block.size(), 10u);
    EXPECT_EQ(little_endian(block, 0, 2), 200);
    EXPECT_EQ(little_endian(block, 2, 2), 300);
    EXPECT_EQ(little_endian(block, 4, 2), 0);
    const auto own_length = std::filesystem::file_size("/proc/self/exe");
    EXPECT_EQ(little_endian(block, 6, 4), static_cast<std::int32_t>(own_length));
    const std::vector<char> bytes = file_bytes("copy.exe");
    const std::string tail(bytes.end() - 17, bytes.end());
    EXPECT_EQ(tail, "print 1\nrun\nquit\n");
}

// A table asked for with no entries still has its 15 reserved ones; a block saying 0 would
// make the copy start as the plain interpreter and lose its program.
TEST_F(shell_link, a_table_sized_zero_still_marks_a_program) {
    for (const std::int16_t asked : {std::int16_t{0}, std::int16_t{-4}, std::int16_t{15}}) {
        base.settings.symbol_capacity = asked;
        testing::fresh_tables(asked);
        store_line(" print 1\n", 10);
        const std::vector<char> block = linked_block("tiny.exe");
        ASSERT_EQ(block.size(), 10u);
        EXPECT_EQ(little_endian(block, 0, 2), 15) << "asked for " << asked;
    }
}

}  // namespace
}  // namespace morvenix
