// The memory built-ins' address rule: two 32-bit readings combined into a far address.
#include <gtest/gtest.h>

#include <cstring>

#include "base/symbol_table.h"
#include "console/builtins.h"
#include "engine/instructions.h"
#include "fixture.h"
#include "platform/platform.h"

namespace morvenix {
namespace {

class console_hardware : public ::testing::Test {
protected:
    void SetUp() override {
        testing::fresh_console();
        symbol_table_init(60);
        result = intern_symbol("result", 6, kind_variable);
    }

    static std::int16_t number(const char* text) {
        return intern_symbol(text, static_cast<std::int16_t>(std::strlen(text)), kind_number);
    }

    // Calls a built-in with number arguments the way the call instruction does.
    template <std::size_t n>
    void call(builtin_handler handler, const char* const (&arguments)[n]) {
        for (std::size_t i = 0; i < n; ++i) base.calls.argument_stack[i] = number(arguments[i]);
        handler(0, static_cast<std::int16_t>(n), result);
    }

    std::int16_t result = 0;
};

TEST_F(console_hardware, peek_and_poke_combine_segment_and_offset) {
    struct row {
        const char* segment;
        const char* offset;
        std::uint32_t linear;
    };
    const row cases[] = {
        {"47104", "0", 0xB8000},
        {"0", "3087007744", 0xB8000},  // segment x 65536 + offset in the second word
        {"0", "1047", 0x417},
        {"4096", "65536", 0x10010},  // the words are ORed, not added
        {"-1", "0", 0xFFFF0},
        {"65535", "16", 0x00000},  // past 1 MiB the address wraps
        {" +12", "5", 0xC5},       // read as atol reads: blanks, one sign
    };
    for (const row& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.segment << ":" << c.offset);
        const std::uint8_t original = memory_image()[c.linear];
        call(builtin_poke, {c.segment, c.offset, "200"});
        EXPECT_EQ(memory_image()[c.linear], 200);
        call(builtin_peek, {c.segment, c.offset});
        EXPECT_EQ(get_int(result), -56);  // the byte is signed
        call(builtin_poke, {c.segment, c.offset, "321"});
        EXPECT_EQ(memory_image()[c.linear], 65);  // only the low 8 bits are stored
        memory_image()[c.linear] = original;
    }
}

}  // namespace
}  // namespace morvenix
