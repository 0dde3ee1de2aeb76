// What each reset of a run leaves of the run-time state, and when compiled immediate code
// is started.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/calls.h"
#include "base/program_text.h"
#include "compiler/statements.h"
#include "engine/arrays.h"
#include "engine/program_code.h"
#include "engine/run_loop.h"
#include "fixture.h"
#include "shell/runner.h"

namespace morvenix {
namespace {

using testing::error_of;

// The pieces of run-time state the resets decide about, read back after one.
struct run_state {
    std::int16_t for_level, gosub_top, argument_top, cont_point;
    std::int16_t count, program_end, data_last, data_position, modified;
    bool operator==(const run_state&) const = default;
};

run_state current_state() {
    return {compiler.for_stack.for_level,
            engine.gosubs.top,
            base.calls.argument_top,
            engine.run.cont_point,
            engine.code.count,
            engine.code.program_end,
            engine.data.last,
            engine.data.read_position,
            is_modified()};
}

// A stopped program inside two FOR loops and a GOSUB, with a call under way, immediate
// code behind it and DATA partly read.
void set_stopped_run() {
    compiler.for_stack.for_level = 1;
    engine.gosubs.top = 2;
    base.calls.argument_top = 3;
    engine.run.cont_point = 7;
    engine.code.program_end = 10;
    engine.code.count = 12;
    engine.data.last = 5;
    engine.data.read_position = 2;
    set_modified(0);
}

class shell_resets : public ::testing::Test {
protected:
    void SetUp() override {
        testing::fresh_tables();
        engine_reset();
        clear_program();
    }
    void TearDown() override { clear_program(); }
};

TEST_F(shell_resets, each_reset_keeps_only_what_survives_it) {
    struct row {
        const char* name;
        void (*reset)();
        run_state after;
    };
    const row rows[] = {
        {"full", full_reset, {-1, -1, -1, -1, 0, 0, -1, -1, 1}},
        {"value", value_reset, {-1, -1, -1, -1, 12, 10, 5, -1, 0}},
        // The running chain call keeps its argument.
        {"chain", chain_reset, {-1, -1, 3, -1, 0, 0, -1, -1, 0}},
        {"run state", run_state_reset, {-1, -1, -1, -1, 12, 10, 5, 2, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_stopped_run();
        r.reset();
        EXPECT_EQ(current_state(), r.after);
    }
}

TEST_F(shell_resets, immediate_code_starts_only_when_a_run_start_is_marked) {
    // Nothing marked: an open loop of the immediate code is not reported.
    set_stopped_run();
    discard_immediate_code();
    EXPECT_EQ(engine.code.count, 10);
    EXPECT_EQ(engine.code.run_start, -1);
    EXPECT_EQ(error_of([] { EXPECT_EQ(start_immediate_code(), -1); }), 0);

    // Marked: the open loop fails the start.
    engine.code.run_start = 10;
    EXPECT_EQ(error_of([] { start_immediate_code(); }), error_missing_next);

    // Marked, no loop open: the start is the marked instruction.
    empty_for_stack();
    engine.code.run_start = 10;
    EXPECT_EQ(error_of([] { EXPECT_EQ(start_immediate_code(), 10); }), 0);
}

}  // namespace
}  // namespace morvenix
