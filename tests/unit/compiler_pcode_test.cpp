// The emitter: the fixed instruction array never overflows and records where code starts.
#include <gtest/gtest.h>

#include "compiler/pcode.h"
#include "fixture.h"

namespace morvenix {
namespace {

using testing::error_of;

TEST(compiler_pcode, emit_fills_all_but_the_last_slot) {
    testing::fresh_tables();
    struct row {
        std::int16_t capacity;
        int fits;
    };
    const row rows[] = {{10, 9}, {2, 1}, {1, 0}, {0, 0}, {-5, 0}};
    for (const row& r : rows) {
        pcode_init(r.capacity);
        EXPECT_EQ(engine.code.run_start, -1);
        for (int i = 0; i < r.fits; ++i)
            EXPECT_EQ(emit(opcode::push, static_cast<std::int16_t>(i), 0, 0), i + 1);
        EXPECT_EQ(error_of([] { emit(opcode::ret, 0, 0, 0); }), 9) << r.capacity;
        EXPECT_EQ(engine.code.count, r.fits);
    }
}

TEST(compiler_pcode, emit_records_operands_line_and_run_start) {
    testing::fresh_tables(175, 20);
    emit(opcode::push, 1, 0, 0);
    engine.code.program_end = engine.code.count;
    engine.code.run_start = -1;
    emit(opcode::call, 2, 3, 4);
    emit(opcode::jmp, 0, 0, 0);
    EXPECT_EQ(engine.code.run_start, 1);
    const instruction& call = engine.code.code[1];
    EXPECT_EQ(call.op, opcode::call);
    EXPECT_EQ(call.a, 2);
    EXPECT_EQ(call.b, 3);
    EXPECT_EQ(call.c, 4);
    // No stored line is current, so the code belongs to an immediate line.
    EXPECT_EQ(call.line, -1);

    patch_target(2, 7);
    EXPECT_EQ(engine.code.code[2].a, 7);
    patch_target(2, -1);  // an unknown target leaves the jump alone
    EXPECT_EQ(engine.code.code[2].a, 7);
    patch_target(5, 1);  // past the count: nothing to patch
    EXPECT_EQ(engine.code.code[5].a, 0);
}

}  // namespace
}  // namespace morvenix
