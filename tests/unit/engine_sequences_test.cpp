// The compiler names the sequences it writes, and each named one runs in one go: a change
// to what a statement compiles to must not turn its sequence off unnoticed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/program_text.h"
#include "compiler/state.h"
#include "engine/fused_steps.h"
#include "engine/program_code.h"
#include "fixture.h"
#include "shell/runner.h"

namespace morvenix {
namespace {

std::vector<sequence_name> sequences_of(const std::vector<std::string>& lines) {
    testing::fresh_tables();
    clear_program();
    compiler_reset();
    std::int16_t number = 10;
    for (const std::string& line : lines) {
        store_line(line.c_str(), number);
        number = static_cast<std::int16_t>(number + 10);
    }
    compile_program();
    std::vector<sequence_name> found;
    for (std::int16_t i = 0; i < engine.code.count; ++i)
        if (const auto name = sequence_at(i)) found.push_back(*name);
    return found;
}

TEST(engine_sequences, each_statement_shape_runs_its_sequences) {
    using enum sequence_name;
    struct row {
        std::vector<std::string> lines;
        std::vector<sequence_name> sequences;
    };
    const row rows[] = {
        {{"for i = 1 to 10", "next i"}, {for_start, for_test, loop_next}},
        // A limit that needs code of its own parts the moves: the test still runs as one.
        {{"for i = 1 to n + 1 step 2", "next i"}, {operation_and_move, for_test, loop_next}},
        {{"if a < b then c = 1"}, {compare_branch}},
        {{"if a < b and c <> d then goto 10"}, {compare_logic_branch}},
        {{"if a then c = 1"}, {}},
        {{"x = a + 1"}, {operation_and_move}},
        {{"x = a * b + c / d"}, {expression_and_move}},
        {{"dim a(5, 5)", "a(i, j) = a(j, i)"},
         {arguments_and_call, arguments_and_call, arguments_and_call}},
        // A computed subscript is pushed before the last arguments and still goes with them.
        {{"dim a(5)", "a(i + 1) = a(i)"},
         {arguments_and_call, arguments_and_call, arguments_and_call}},
        // A built-in's result moved into a variable goes with the move.
        {{"dim a(5)", "x = a(i)"}, {arguments_and_call, arguments_call_and_move}},
        {{"dim a(5, 5)", "x = a(i + 1, j)"}, {arguments_and_call, arguments_call_and_move}},
        {{"x = sin(y)"}, {arguments_call_and_move}},
    };
    for (const row& r : rows) EXPECT_EQ(sequences_of(r.lines), r.sequences) << r.lines.back();
}

TEST(engine_sequences, switched_off_every_instruction_runs_alone) {
    base.shortcuts.fused_steps = false;
    const auto found = sequences_of({"for i = 1 to 10", "if i < 5 then x = i * 2", "next i"});
    base.shortcuts.fused_steps = true;
    EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace morvenix
