// Resident operation on the virtual PC, with no shell: the interrupted program is a scenario
// of key events, ticks and DOS states played after the interpreter has gone resident, and
// the pop-up's prompt is a callback that looks around and ends the pop-up.
#include "resident/resident.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/host.h"
#include "base/program_text.h"
#include "base/symbol_table.h"
#include "compiler/pcode.h"
#include "console/screen.h"
#include "engine/arrays.h"
#include "engine/instructions.h"
#include "engine/run_loop.h"
#include "error_of.h"
#include "fixture.h"
#include "platform/platform.h"
#include "resident/suspend.h"
#include "shell/command_loop.h"
#include "shell/runner.h"

namespace morvenix {
namespace {

using test_errors::error_of;

// Takes the interpreter resident on the virtual PC, pops it up by hot key, timer or idle count,
// and ends it with quit. Suspend hands control to play_scenario, which acts as the interrupted
// program; its key events and ticks start pop-ups, whose prompt is session. When the scenario
// ends, scenario_done unwinds through suspend to the test, so checks on the resident state stand
// inside the scenario. The callbacks and counters are shared globals that SetUp clears.
constexpr std::uint8_t left_shift = 0x02, right_shift = 0x01, ctrl = 0x04, alt = 0x08;
constexpr std::uint8_t scan_b = 0x30, scan_alt = 0x38, scan_f1 = 0x3B;
constexpr std::uint16_t key_b = 0x3002;  // Ctrl+B: character 2

// The scenario ends by unwinding out of the resident interpreter back into the test.
struct scenario_done {};

std::function<void()> scenario;
// When set, this is the whole prompt and has to end the pop-up itself. When null, session records
// the reason and ends the pop-up at once.
std::function<void()> at_prompt;
int popups = 0;
std::vector<std::int16_t> reasons;

// Always leaves by the exception, so the suspend that started it does not return to its caller in
// the normal way.
bool play_scenario() {
    if (scenario) scenario();
    throw scenario_done{};
}

// Returning false reports that no program could be started, which makes suspend fail with
// error_io.
bool refuse_to_start() {
    return false;
}

registers dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
    registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.dx = dx;
    interrupt(0x21, regs);
    return regs;
}

// Function 35h returns the vector in ES:BX. It is packed with the segment in the high half, so
// 1234h:0010h becomes 12340010h, the form set_vector takes.
std::uint32_t vector_of(std::uint8_t n) {
    const registers r = dos(registers::pair(0x35, n));
    return (std::uint32_t{r.es} << 16) | r.bx;
}

// Function 34h gives the address of the InDOS flag. A nonzero value makes DOS look busy until the
// scenario writes 0 again.
void set_indos(std::uint8_t value) {
    const registers r = dos(0x3400);
    poke_byte(r.es, r.bx, value);
}

// The same name gives the same symbol, so a test can look a variable up again and compare it with
// the stored reason variable.
std::int16_t variable(const char* name) {
    return intern_symbol(name, static_cast<std::int16_t>(std::strlen(name)), kind_variable);
}

std::int16_t number(int value) {
    const std::string text = std::to_string(value);
    return intern_symbol(text.c_str(), static_cast<std::int16_t>(text.size()), kind_number);
}

// suspend as a statement at the prompt would call it.
void call_suspend(const std::vector<std::int16_t>& arguments) {
    set_current_line(-1);
    // The top is the index of the last argument, so -1 means empty. It is raised before each
    // store: two arguments land in slots 0 and 1.
    base.calls.argument_top = -1;
    for (const std::int16_t a : arguments)
        base.calls.argument_stack[static_cast<std::size_t>(++base.calls.argument_top)] = a;
    builtin_suspend(0, static_cast<std::int16_t>(arguments.size()), 0);
}

// The reason goes in after the values, so it is the sixth argument only when five values precede
// it. Zero means no reason variable.
void suspend_with(std::initializer_list<int> values, std::int16_t reason = 0) {
    std::vector<std::int16_t> arguments;
    for (const int v : values) arguments.push_back(number(v));
    if (reason != 0) arguments.push_back(reason);
    call_suspend(arguments);
}

void session() {
    if (at_prompt) {
        ++popups;
        at_prompt();
        return;
    }
    ++popups;
    // The reason has to be read before the suspend below, which sets the reason variable anew
    // along with the other settings.
    if (resident.settings.reason_variable != 0)
        reasons.push_back(get_int(resident.settings.reason_variable));
    // Ending the pop-up keeps the settings the scenario went resident with.
    const popup_settings kept = resident.settings;
    try {
        call_suspend({});
    } catch (const popup_return&) {
        // The empty suspend has put the defaults in place. Without this line a scenario with an
        // idle count of 91 would lose it after its first pop-up. The exception then goes on,
        // because it is what ends the pop-up.
        resident.settings = kept;
        throw;
    }
}

void press(std::uint16_t code, std::uint8_t shift, std::uint8_t make) {
    keyboard_event(code, shift, make);
}

// A pop-up that falls due runs to its end inside timer_event, so its effects can be checked as
// soon as this returns.
void ticks(int count) {
    for (int i = 0; i < count; ++i) timer_event();
}

// Gives each test a new console, symbol table, program and resident state. Tests that loop over
// cases call SetUp themselves, since every case goes resident again.
class resident_test : public ::testing::Test {
protected:
    void SetUp() override {
        testing::fresh_console();
        symbol_table_init(100);
        pcode_init(200);
        data_items_init(10);
        engine_reset();
        new_program();
        resident_reset();
        set_interrupted_program(play_scenario);
        // Static, so that the installed host outlives SetUp. It starts as a copy of the current
        // host and only the console session is replaced.
        static host popup_host;
        popup_host = the_host();
        popup_host.console_session = session;
        install_host(popup_host);
        scenario = nullptr;
        at_prompt = nullptr;
        popups = 0;
        reasons.clear();
    }

    // Goes resident with the settings and plays the scenario over the interrupted program.
    static void resident_with(std::initializer_list<int> values, std::function<void()> play,
                              std::int16_t reason = 0) {
        scenario = std::move(play);
        // The scenario runs inside this call, so it may hold references to the test's locals.
        // Expecting scenario_done also proves that the scenario was reached and played to its end.
        EXPECT_THROW(suspend_with(values, reason), scenario_done);
    }
};

TEST_F(resident_test, hot_key_matches_scan_code_and_every_wanted_shift_bit) {
    struct row {
        std::initializer_list<int> settings;
        std::uint8_t shift, make;
        bool pops;
    };
    // An empty list uses the defaults, scan code 30h and shift mask 6. Left shift, Ctrl and Alt
    // make 14, and 14 & 6 is 6, a match; right shift and Ctrl make 5, and 5 & 6 is only 4. A scan
    // code of 0 accepts any key, and a mask of 0 any shift state.
    const row rows[] = {
        {{}, left_shift | ctrl, scan_b, true},
        {{}, right_shift | ctrl, scan_b, false},
        {{}, left_shift | ctrl | alt, scan_b, true},  // more modifiers still match
        {{}, ctrl, scan_b, false},
        {{}, left_shift | ctrl, 0x2E, false},  // the wrong key
        {{1, 0, 8}, alt, scan_alt, true},      // any key: Alt's own make code
        {{1, 0, 8}, ctrl, 0x1D, false},
        {{1, 59, 8}, alt, scan_f1, true},
        {{1, 59, 0}, 0, scan_f1, true},
    };
    for (const row& r : rows) {
        SetUp();
        resident_with(r.settings, [&] {
            // The character byte is left 0, so the match can rest only on the make code and the
            // shift state.
            press(static_cast<std::uint16_t>(r.make << 8), r.shift, r.make);
            ticks(1);
        });
        EXPECT_EQ(popups, r.pops ? 1 : 0) << "shift " << int(r.shift) << " make " << int(r.make);
    }
}

TEST_F(resident_test, hot_key_pops_up_at_the_next_tick_with_its_key_and_type_ahead_gone) {
    resident_with({}, [] {
        press(0x1E61, 0, 0x1E);  // type-ahead
        press(key_b, left_shift | ctrl, scan_b);
        EXPECT_EQ(popups, 0);  // the keyboard handler never pops up itself
        EXPECT_TRUE(resident.popup_request);
        registers check;
        check.ax = 0x0100;
        interrupt(0x16, check);
        // The zero flag from function 1 means that no key waits: both the earlier 'a' and the hot
        // key itself have left the buffer.
        EXPECT_TRUE(check.zero);
        ticks(1);
        EXPECT_EQ(popups, 1);
        EXPECT_FALSE(resident.popup_request);
        // A second press pops up again.
        press(key_b, left_shift | ctrl, scan_b);
        ticks(1);
        EXPECT_EQ(popups, 2);
    });
}

TEST_F(resident_test, a_request_made_while_busy_waits_and_is_never_dropped) {
    resident_with({}, [] {
        set_indos(1);
        press(key_b, left_shift | ctrl, scan_b);
        ticks(5);
        EXPECT_EQ(popups, 0);
        set_indos(0);
        // Each busy flag is raised alone, so each must hold the pop-up back by itself. The one key
        // press has to survive all 14 busy ticks and is served by the first free one.
        resident.busy_video = 1;
        ticks(3);
        resident.busy_video = 0;
        resident.busy_disk = 1;
        ticks(3);
        resident.busy_disk = 0;
        resident.busy_print = 1;
        ticks(3);
        resident.busy_print = 0;
        EXPECT_EQ(popups, 0);
        EXPECT_TRUE(resident.popup_request);
        ticks(1);
        EXPECT_EQ(popups, 1);
        // With InDOS set, the DOS idle call still pops up: DOS waits for a key there.
        press(key_b, left_shift | ctrl, scan_b);
        set_indos(1);
        registers idle;
        interrupt(0x28, idle);
        set_indos(0);
        EXPECT_EQ(popups, 2);
    });
}

// A program hooked on INT 09h after the interpreter, whose handler lets a tick in before
// the keyboard interrupt is acknowledged.
std::uint32_t keyboard_below = 0;
// The tick comes before the call to the saved vector, so it arrives while the keyboard interrupt
// is still unacknowledged. The chained call then lets the handlers below finish that interrupt.
void tick_inside_keyboard_interrupt(registers& regs) {
    timer_event();
    call_vector(keyboard_below, regs);
}

TEST_F(resident_test, a_hardware_interrupt_in_service_holds_the_pop_up_back) {
    resident_with({}, [] {
        // No tick follows this press, so the request is still pending when the second key lets a
        // tick in.
        press(key_b, left_shift | ctrl, scan_b);
        keyboard_below = vector_of(0x09);
        set_vector(0x09, register_handler(tick_inside_keyboard_interrupt));
        press(0x1E61, 0, 0x1E);
        EXPECT_EQ(popups, 0);  // the keyboard's interrupt was still in service
        set_vector(0x09, keyboard_below);
        EXPECT_FALSE(system_busy());
        // The guard alone must count as busy, with no interrupt in service.
        resident.keyboard_guard = true;
        EXPECT_TRUE(system_busy());
        resident.keyboard_guard = false;
        ticks(1);
        EXPECT_EQ(popups, 1);
    });
}

TEST_F(resident_test, idle_pops_up_after_the_last_key_and_again_after_each_pop_up) {
    const std::int16_t why = variable("why");
    resident_with(
        {1, 0x30, 6, 0, 91},
        [] {
            // With an idle setting of 91, 90 ticks are one too few and the next one pops up. The
            // count then starts over, so the second pop-up needs 91 more.
            ticks(90);
            EXPECT_EQ(popups, 0);
            ticks(1);
            EXPECT_EQ(popups, 1);
            ticks(90);
            EXPECT_EQ(popups, 1);
            ticks(1);
            EXPECT_EQ(popups, 2);
            // A key event starts the count again, whatever the key.
            ticks(50);
            // The 50 ticks counted so far are dropped here. Without that, the pop-up would come 41
            // ticks into the next 90.
            press(0x1E61, 0, 0x1E);
            ticks(90);
            EXPECT_EQ(popups, 2);
            ticks(1);
            EXPECT_EQ(popups, 3);
        },
        why);
    // Reason 2 stands for the idle count; the next test shows 1 for the timer and 0 for the hot
    // key.
    EXPECT_EQ(reasons, (std::vector<std::int16_t>{2, 2, 2}));
}

TEST_F(resident_test, the_reason_comes_from_the_countdowns_not_from_who_asked) {
    const std::int16_t why = variable("why");
    resident_with(
        {1, 0x30, 6, 18, 0},
        [] {
            ticks(18);  // timed: 1
            press(key_b, left_shift | ctrl, scan_b);
            ticks(1);  // hot key: 0
            // The hot key pressed while DOS is busy, until the timer runs out too: both asked,
            // and the countdown says timer.
            set_indos(1);
            press(key_b, left_shift | ctrl, scan_b);
            // Eighteen ticks are enough to run the timer out while InDOS holds the pop-up back, so
            // both requests end in the single pop-up of the next free tick.
            ticks(18);
            set_indos(0);
            ticks(1);
            EXPECT_EQ(popups, 3);
        },
        why);
    EXPECT_EQ(reasons, (std::vector<std::int16_t>{1, 0, 1}));
}

TEST_F(resident_test, a_pop_up_puts_the_interrupted_programs_dos_state_back) {
    // The break, Ctrl-C and critical error vectors, which belong to the interpreter only while a
    // pop-up is active.
    const std::array<std::uint8_t, 3> pop_vectors{0x1B, 0x23, 0x24};
    resident_with({}, [&] {
        // DOS went back to the program that started the interpreter.
        const std::uint16_t parent = dos(0x5100).bx;
        const registers parent_dta = dos(0x2F00);
        EXPECT_NE(parent, resident.own_psp);
        EXPECT_NE((std::uint32_t{parent_dta.es} << 16) | parent_dta.bx,
                  resident.own_transfer_address);
        dos(0x3301, 0, 1);               // break checking on
        EXPECT_TRUE(dos(0x4300).carry);  // no path: an error to remember
        // Function 59h reports the last DOS error in registers. This copy is compared with a
        // second reading after the pop-up.
        const registers before = dos(0x5900);
        std::array<std::uint32_t, 3> vectors{};
        for (std::size_t i = 0; i < 3; ++i) vectors[i] = vector_of(pop_vectors[i]);
        at_prompt = [&] {
            EXPECT_EQ(dos(0x5100).bx, resident.own_psp);
            const registers dta = dos(0x2F00);
            EXPECT_EQ((std::uint32_t{dta.es} << 16) | dta.bx, resident.own_transfer_address);
            // Break checking, which the scenario turned on, is off during the pop-up and has to be
            // on again afterwards.
            EXPECT_EQ(dos(0x3300).dl(), 0);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(vector_of(pop_vectors[i]), vectors[i]);
            // The pop-up's critical error handler fails the call.
            registers critical;
            critical.ax = 0x0000;
            interrupt(0x24, critical);
            EXPECT_EQ(critical.al(), 3);
            // This failure would replace the error the interrupted program has yet to ask about,
            // so the later comparison shows that the old one was put back.
            EXPECT_TRUE(dos(0x3A00).carry);  // an error of the pop-up's own
            call_suspend({});
        };
        press(key_b, left_shift | ctrl, scan_b);
        ticks(1);
        EXPECT_EQ(popups, 1);
        EXPECT_EQ(dos(0x5100).bx, parent);
        const registers dta = dos(0x2F00);
        EXPECT_EQ(dta.es, parent_dta.es);
        EXPECT_EQ(dta.bx, parent_dta.bx);
        EXPECT_EQ(dos(0x3300).dl(), 1);
        const registers after = dos(0x5900);
        EXPECT_EQ(std::vector<std::uint16_t>({after.ax, after.bx, after.cx, after.dx, after.si,
                                              after.di, after.ds, after.es}),
                  std::vector<std::uint16_t>({before.ax, before.bx, before.cx, before.dx, before.si,
                                              before.di, before.ds, before.es}));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(vector_of(pop_vectors[i]), vectors[i]);
    });
}

TEST_F(resident_test, going_resident_hooks_six_vectors_and_keeps_the_whole_block) {
    std::array<std::uint32_t, 6> before{};
    for (std::size_t i = 0; i < 6; ++i) before[i] = vector_of(resident_vectors[i]);
    const std::uint16_t psp = dos(0x5100).bx;
    // Offset 2Ch of the PSP holds the environment's segment. It is read now because the block is
    // freed on going resident; its owner word then reads 0.
    const std::uint16_t environment = peek_word(psp, 0x2C);
    // The memory control block lies one paragraph below the PSP and keeps the block's size in
    // paragraphs at offset 3.
    const std::uint16_t paragraphs = peek_word(static_cast<std::uint16_t>(psp - 1), 3);
    resident_with({}, [&] {
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_NE(vector_of(resident_vectors[i]), before[i]);
            // The old vectors must be kept exactly, since quit puts them back.
            EXPECT_EQ(resident.previous[i], before[i]);
        }
        // The environment went back to DOS; the block stays as large as it was.
        EXPECT_EQ(peek_word(static_cast<std::uint16_t>(environment - 1), 1), 0);
        EXPECT_EQ(peek_word(static_cast<std::uint16_t>(psp - 1), 3), paragraphs);
        EXPECT_EQ(resident.resident, 1);
    });
}

TEST_F(resident_test, quit_in_a_pop_up_restores_the_nine_vectors_and_nothing_pops_up_again) {
    std::array<std::uint32_t, 6> before{};
    for (std::size_t i = 0; i < 6; ++i) before[i] = vector_of(resident_vectors[i]);
    resident_with({}, [&] {
        // The interrupted program sets its own Ctrl-C handler after the interpreter went resident.
        // Quit must bring back this one and not the vector from before.
        const std::uint32_t own_break = register_handler([](registers&) {});
        registers hook = registers{};
        hook.ax = 0x2523;
        // Function 25h takes the handler in DS:DX, so the packed vector is split into its high and
        // low halves.
        hook.ds = static_cast<std::uint16_t>(own_break >> 16);
        hook.dx = static_cast<std::uint16_t>(own_break);
        interrupt(0x21, hook);
        const std::uint16_t parent = dos(0x5100).bx;
        at_prompt = [] { run_immediate("quit\n"); };
        press(key_b, left_shift | ctrl, scan_b);
        ticks(1);
        EXPECT_EQ(popups, 1);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(vector_of(resident_vectors[i]), before[i]);
        EXPECT_EQ(vector_of(0x23), own_break);
        EXPECT_EQ(dos(0x5100).bx, parent);
        EXPECT_FALSE(resident.popup_active);
        // The same key that popped up before now does nothing, even with five ticks to act in.
        press(key_b, left_shift | ctrl, scan_b);
        ticks(5);
        EXPECT_EQ(popups, 1);
    });
}

// Only its address matters: placed on INT 09h, it hides the interpreter's handler.
void other_keyboard_hook(registers&) {}

TEST_F(resident_test, quit_under_another_programs_hook_refuses_and_leaves_every_hook) {
    resident_with({}, [] {
        at_prompt = [] {
            std::array<std::uint32_t, 9> hooks{};
            // Fills six resident vectors and then three pop-up vectors. The array is returned by
            // value, so the first reading stays unchanged when a second call overwrites the
            // captured one.
            const auto read_hooks = [&hooks] {
                std::size_t i = 0;
                for (const std::uint8_t v : resident_vectors) hooks[i++] = vector_of(v);
                for (const std::uint8_t v : popup_vectors) hooks[i++] = vector_of(v);
                return hooks;
            };
            const std::uint32_t ours = vector_of(0x09);
            set_vector(0x09, register_handler(other_keyboard_hook));
            const auto before = read_hooks();
            // The refusal has to come before any vector is changed; otherwise some hooks would be
            // gone while the pop-up is still active.
            EXPECT_EQ(error_of([] { run_immediate("quit\n"); }), error_cannot_terminate);
            EXPECT_TRUE(resident.popup_active);
            EXPECT_EQ(read_hooks(), before);
            EXPECT_FALSE(handlers_on_top());
            // With the interpreter's own handler on top again, the check passes and the pop-up can
            // end as usual.
            set_vector(0x09, ours);
            EXPECT_TRUE(handlers_on_top());
            call_suspend({});
        };
        press(key_b, left_shift | ctrl, scan_b);
        ticks(1);
        EXPECT_EQ(popups, 1);
        EXPECT_EQ(resident.resident, 1);
    });
}

TEST_F(resident_test, every_suspend_sets_all_six_settings) {
    const std::int16_t why = variable("why");
    resident_with(
        {0, 59, 8, 18, 91},
        [] {
            at_prompt = [] {
                EXPECT_EQ(resident.settings.timer_ticks, 18);
                // Two arguments: the rest go back to their defaults; beyond six is ignored.
                suspend_with({1, 48});
            };
            // This scenario went resident with scan code 59 and shift mask 8, so Alt+F1 is its hot
            // key. Only one tick follows, too few for the timer or the idle count.
            press(0x3B00, alt, scan_f1);
            ticks(1);
            EXPECT_EQ(popups, 1);
            const popup_settings& s = resident.settings;
            // Listed in the order of suspend's arguments: 1 and 48 were given, and the other four
            // show the defaults.
            EXPECT_EQ(std::vector<int>({s.save_screen, s.hotkey_scan, s.hotkey_shift, s.timer_ticks,
                                        s.idle_ticks, s.reason_variable}),
                      std::vector<int>({1, 48, 6, 0, 0, 0}));
            // Reached by the hot key the first prompt set, 48 with mask 6. Five values put the
            // variable in sixth place and 4 in the idle setting.
            at_prompt = [] { suspend_with({0, 1, 2, 3, 4}, variable("r")); };
            press(0x3002, left_shift | ctrl, 48);
            ticks(1);
            EXPECT_EQ(popups, 2);
            EXPECT_EQ(resident.settings.reason_variable, variable("r"));
            EXPECT_EQ(resident.settings.idle_ticks, 4);
        },
        why);
}

TEST_F(resident_test, with_no_program_to_go_back_to_the_session_stays_at_the_prompt) {
    set_interrupted_program(refuse_to_start);
    std::array<std::uint32_t, 6> before{};
    for (std::size_t i = 0; i < 6; ++i) before[i] = vector_of(resident_vectors[i]);
    const std::uint16_t psp = dos(0x5100).bx;
    // Suspend fails only after trying to start the other program, so the vectors and the current
    // PSP must read as they did before the call.
    EXPECT_EQ(error_of([] { suspend_with({}); }), error_io);
    EXPECT_EQ(resident.resident, 0);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(vector_of(resident_vectors[i]), before[i]);
    EXPECT_EQ(dos(0x5100).bx, psp);
}

TEST_F(resident_test, save_screen_keeps_the_interrupted_screen_and_brings_it_back) {
    for (const int save : {1, 0}) {
        SetUp();
        resident_with({save}, [save] {
            poke_byte(0xB800, 0, 'S');
            at_prompt = [save] {
                // Saved: the text area is cleared for the prompt.
                EXPECT_EQ(peek_byte(0xB800, 0), save == 1 ? ' ' : 'S');
                // Writes from the top left cell. With saving off the 'p' stays there after the
                // pop-up; with saving on the 'S' comes back over it.
                console_write("popped");
                // The suspend that ends the pop-up sets save_screen anew, so it passes the same
                // value again.
                call_suspend({number(save)});
            };
            press(key_b, left_shift | ctrl, scan_b);
            ticks(1);
            EXPECT_EQ(peek_byte(0xB800, 0), save == 1 ? 'S' : 'p');
        });
    }
}

TEST_F(resident_test, idle_started_pop_up_finds_dos_busy_and_a_timed_one_does_not) {
    resident_with({}, [] {
        std::vector<bool> busy;
        at_prompt = [&busy] {
            busy.push_back(dos_busy());
            call_suspend({});
        };
        press(key_b, left_shift | ctrl, scan_b);
        // Set after the key press with no tick between, so the idle call and not the timer starts
        // this pop-up, and the prompt sees InDOS still raised.
        set_indos(1);
        registers idle;
        interrupt(0x28, idle);
        set_indos(0);
        press(key_b, left_shift | ctrl, scan_b);
        ticks(1);
        EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    });
}

// A program parked at its suspend continues after it at the next pop-up, with its
// variables and its error trap.
TEST_F(resident_test, a_parked_program_resumes_after_its_suspend) {
    const char* program =
        "10 on error goto 100\n"
        "20 a = 5\n"
        "30 suspend 1, 48, 6\n"
        "40 a = a + 1\n"
        "50 error 7\n"
        "60 end\n"
        "100 b = a * 10\n"
        "110 end\n"
        "run\n";
    // Gives the program text to process_file as a stream. Opened for reading only, so the constant
    // string is not written to.
    std::FILE* input = fmemopen(const_cast<char*>(program), std::strlen(program), "r");
    ASSERT_NE(input, nullptr);
    std::string seen;
    scenario = [&] {
        at_prompt = [&] {
            seen = std::string(get_text(variable("a"))) + " " + get_text(variable("b"));
            EXPECT_EQ(engine.run.run_depth, 0);
            call_suspend({});
        };
        // Any value but -1 marks a program parked at its suspend.
        EXPECT_NE(resident.popup_resume, -1);
        press(key_b, left_shift | ctrl, scan_b);
        ticks(1);
        EXPECT_EQ(popups, 1);
        EXPECT_EQ(resident.popup_resume, -1);  // the prompt's suspend parks nothing
    };
    // The exception passes through process_file and the running program, so the stream is closed
    // here afterwards.
    EXPECT_THROW(process_file("program", input), scenario_done);
    std::fclose(input);
    EXPECT_EQ(seen, "6 60");
}

}  // namespace
}  // namespace morvenix
