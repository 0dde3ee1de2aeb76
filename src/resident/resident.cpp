// Going resident, the interrupt handlers, the pop-up and removal. Everything the handlers
// learn about the machine comes through the vector table, the ports and DOS, as it would
// for a program resident on a PC.
#include "resident/resident.h"

#include <cstdio>
#include <memory>

#include "base/errors.h"
#include "base/symbol_table.h"
#include "compiler/pcode.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/snapshot.h"
#include "engine/instructions.h"
#include "engine/run_loop.h"
#include "platform/platform.h"
#include "resident/shell_host.h"

namespace morvenix {

resident_state resident;

namespace {

constexpr std::uint16_t dos_3_0 = 0x0300;
constexpr std::uint16_t dos_3_10 = 0x030A;

// A flag set for one handler's work, cleared however that work ends.
class guard {
public:
    explicit guard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~guard() { m_flag = false; }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;

private:
    bool& m_flag;
};

class counting {
public:
    explicit counting(std::int16_t& count) : m_count(count) { ++m_count; }
    ~counting() { --m_count; }
    counting(const counting&) = delete;
    counting& operator=(const counting&) = delete;

private:
    std::int16_t& m_count;
};

registers dos(dos_function function, std::uint8_t al = 0) {
    registers regs;
    regs.ax = dos_ax(function, al);
    return regs;
}

registers call_dos(registers regs) {
    interrupt(dos_interrupt, regs);
    return regs;
}

std::uint32_t read_vector(std::uint8_t number) {
    const registers r = call_dos(dos(dos_function::get_vector, number));
    return (std::uint32_t{r.es} << 16) | r.bx;
}

void write_vector(std::uint8_t number, std::uint32_t far_pointer) {
    registers regs = dos(dos_function::set_vector, number);
    regs.ds = static_cast<std::uint16_t>(far_pointer >> 16);
    regs.dx = static_cast<std::uint16_t>(far_pointer);
    call_dos(regs);
}

std::size_t slot_of(std::uint8_t vector) {
    for (std::size_t i = 0; i < resident_vectors.size(); ++i)
        if (resident_vectors[i] == vector) return i;
    return 0;
}

void chain(std::uint8_t vector, registers& regs) {
    call_vector(resident.previous[slot_of(vector)], regs);
}

void load_countdowns() {
    resident.timer_countdown = resident.settings.timer_ticks;
    resident.idle_countdown = resident.settings.idle_ticks;
}

// A countdown at 0 is off; reaching 0 from above asks for a pop-up.
void count_down(std::int16_t& countdown) {
    if (countdown > 0 && --countdown == 0) resident.popup_request = true;
}

void timer_handler(registers& regs) {
    chain(0x08, regs);
    if (resident.timer_guard || resident.popup_active) return;
    const guard busy(resident.timer_guard);
    count_down(resident.timer_countdown);
    count_down(resident.idle_countdown);
    if (can_pop_up()) pop_up();
}

void keyboard_handler(registers& regs) {
    // Read before the BIOS takes the key: its make or break code.
    const std::uint8_t scan = port_in(0x60);
    resident.last_scan = scan;
    chain(0x09, regs);
    if (resident.popup_request || resident.keyboard_guard) return;
    const guard busy(resident.keyboard_guard);
    resident.idle_countdown = resident.settings.idle_ticks;
    const popup_settings& s = resident.settings;
    const auto shift = static_cast<std::uint8_t>(peek_byte(bios_data_segment, bda::shift_state));
    const auto wanted = static_cast<std::uint8_t>(s.hotkey_shift);
    if ((s.hotkey_scan == 0 || s.hotkey_scan == scan) && (shift & wanted) == wanted) {
        resident.popup_request = true;
        // The hot key's own character and any type-ahead go: they were meant for no one.
        flush_keyboard();
    }
}

void idle_handler(registers& regs) {
    chain(0x28, regs);
    if (resident.idle_guard) return;
    const guard busy(resident.idle_guard);
    if (can_pop_up()) pop_up();
}

void print_screen_handler(registers& regs) {
    const counting busy(resident.busy_print);
    chain(0x05, regs);
}

// The caller's flags come back as they were: video services report nothing in them.
void video_handler(registers& regs) {
    const counting busy(resident.busy_video);
    const bool carry = regs.carry, zero = regs.zero;
    chain(0x10, regs);
    regs.carry = carry;
    regs.zero = zero;
}

// The disk service's carry reports its error to the caller, so its flags pass through.
void disk_handler(registers& regs) {
    const counting busy(resident.busy_disk);
    chain(0x13, regs);
}

// Neither break key may abort the interpreter or the interrupted program during a pop-up.
void ignore_break(registers&) {}

void critical_error(registers& regs) {
    const std::uint8_t answer = resident.dos_version >= dos_3_0 ? 3 : 0;  // fail, or ignore
    regs.ax = registers::pair(regs.ah(), answer);
}

constexpr std::array<interrupt_handler, 6> resident_handlers{print_screen_handler, timer_handler,
                                                             keyboard_handler,     video_handler,
                                                             disk_handler,         idle_handler};
constexpr std::array<interrupt_handler, 3> popup_handlers{ignore_break, ignore_break,
                                                          critical_error};

// The three settings a pop-up swaps, each one DOS call.
void set_psp(std::uint16_t segment) {
    if (resident.dos_version < dos_3_0) return;
    registers regs = dos(dos_function::set_psp);
    regs.bx = segment;
    call_dos(regs);
}

void set_transfer_address(std::uint32_t far_address) {
    registers regs = dos(dos_function::set_transfer_address);
    regs.ds = static_cast<std::uint16_t>(far_address >> 16);
    regs.dx = static_cast<std::uint16_t>(far_address);
    call_dos(regs);
}

void set_break_checking(std::uint8_t state) {
    registers regs = dos(dos_function::break_checking, dos_subfunction::set_break_checking);
    regs.dx = state;
    call_dos(regs);
}

// The interrupted program's state goes back in this order: error information, PSP, DTA,
// break checking, the pop-up's vectors.
void restore_interrupted() {
    if (resident.dos_version >= dos_3_10) {
        registers regs =
            dos(dos_function::error_information, dos_subfunction::set_error_information);
        regs.ds = resident.own_psp;
        regs.dx = saved_error_offset;
        call_dos(regs);
    }
    set_psp(resident.psp);
    set_transfer_address(resident.transfer_address);
    set_break_checking(resident.break_checking);
    for (std::size_t i = 0; i < popup_vectors.size(); ++i)
        write_vector(popup_vectors[i], resident.popup_previous[i]);
}

void save_interrupted() {
    for (std::size_t i = 0; i < popup_vectors.size(); ++i) {
        resident.popup_previous[i] = read_vector(popup_vectors[i]);
        write_vector(popup_vectors[i], register_handler(popup_handlers[i]));
    }
    resident.break_checking =
        call_dos(dos(dos_function::break_checking, dos_subfunction::get_break_checking)).dl();
    set_break_checking(0);
    if (resident.dos_version >= dos_3_0) resident.psp = call_dos(dos(dos_function::get_psp)).bx;
    const registers dta = call_dos(dos(dos_function::get_transfer_address));
    resident.transfer_address = (std::uint32_t{dta.es} << 16) | dta.bx;
    set_psp(resident.own_psp);
    set_transfer_address(resident.own_transfer_address);
    if (resident.dos_version >= dos_3_10) {
        registers query = dos(dos_function::get_extended_error);
        query.bx = 0;
        const registers e = call_dos(query);
        const std::array<std::uint16_t, 8> words{e.ax, e.bx, e.cx, e.dx, e.si, e.di, e.ds, e.es};
        for (std::size_t i = 0; i < words.size(); ++i)
            poke_word(resident.own_psp, static_cast<std::uint16_t>(saved_error_offset + 2 * i),
                      words[i]);
    }
}

// The snapshot of the interrupted program's screen, given back however the pop-up ends.
struct release_block {
    void operator()(std::uint8_t* block) const { release_memory(block); }
};
using screen_buffer = std::unique_ptr<std::uint8_t, release_block>;

bool run_shell_program() {
    return run_shell_host();
}

}  // namespace

bool keep_resident_entry() {
    // The foreground activations below this point are over for the interpreter: a pop-up
    // starts afresh on its own, as on the stack recorded at start-up.
    engine.run.run_depth = 0;
    engine.run.argument_base = -1;
    set_current_line(-1);
    interrupted_program run =
        resident.run_interrupted != nullptr ? resident.run_interrupted : run_shell_program;
    return run();
}

void resident_reset() {
    resident = resident_state{};
}

void set_interrupted_program(interrupted_program program) {
    resident.run_interrupted = program;
}

std::int16_t popup_reason() {
    const popup_settings& s = resident.settings;
    if (s.timer_ticks > 0 && resident.timer_countdown == 0) return 1;
    if (s.idle_ticks > 0 && resident.idle_countdown == 0) return 2;
    return 0;
}

void go_resident() {
    const registers version = call_dos(dos(dos_function::get_version));
    resident.dos_version = registers::pair(version.al(), version.ah());
    resident.own_psp = resident.dos_version >= dos_3_0 ? call_dos(dos(dos_function::get_psp)).bx
                                                       : std::uint16_t{0};
    const registers dta = call_dos(dos(dos_function::get_transfer_address));
    resident.own_transfer_address = (std::uint32_t{dta.es} << 16) | dta.bx;
    const registers indos = call_dos(dos(dos_function::get_indos_address));
    resident.indos_segment = indos.es;
    resident.indos_offset = indos.bx;
    resident.indos_known = true;
    load_countdowns();
    registers environment = dos(dos_function::free_block);
    environment.es = peek_word(resident.own_psp, psp_environment);
    call_dos(environment);
    for (std::size_t i = 0; i < resident_vectors.size(); ++i) {
        resident.previous[i] = read_vector(resident_vectors[i]);
        write_vector(resident_vectors[i], register_handler(resident_handlers[i]));
    }
    registers stay = dos(dos_function::keep_resident);
    stay.dx = peek_word(static_cast<std::uint16_t>(resident.own_psp - 1), mcb_size);
    call_dos(stay);
    // DOS did not keep the interpreter: the hooks come off again, so that the session goes
    // on as if suspend had not been called.
    for (std::size_t i = 0; i < resident_vectors.size(); ++i)
        write_vector(resident_vectors[i], resident.previous[i]);
}

bool handlers_on_top() {
    for (std::size_t i = 0; i < resident_vectors.size(); ++i)
        if (read_vector(resident_vectors[i]) != register_handler(resident_handlers[i]))
            return false;
    for (std::size_t i = 0; i < popup_vectors.size(); ++i)
        if (read_vector(popup_vectors[i]) != register_handler(popup_handlers[i])) return false;
    return true;
}

void remove_resident() {
    // Another resident program has hooked one of the vectors since: unhooking would cut
    // it off.
    if (!handlers_on_top()) return;
    for (std::size_t i = 0; i < resident_vectors.size(); ++i)
        write_vector(resident_vectors[i], resident.previous[i]);
    restore_interrupted();
    registers block = dos(dos_function::free_block);
    block.es = resident.own_psp;
    call_dos(block);
    resident.removed = true;
    throw popup_return{};
}

bool indos_busy() {
    if (!resident.indos_known) return false;
    // While DOS waits for console input in the idle call, it may be called again.
    return peek_byte(resident.indos_segment, resident.indos_offset) != 0 && !resident.idle_guard;
}

bool system_busy() {
    port_out(0x20, 0x0B);
    if (port_in(0x20) != 0) return true;
    return resident.busy_print != 0 || resident.keyboard_guard || resident.busy_video != 0 ||
           resident.busy_disk != 0;
}

bool can_pop_up() {
    return resident.popup_request && !resident.popup_active && !indos_busy() && !system_busy();
}

void pop_up() {
    resident.popup_active = true;
    // No stack to switch on this machine: the pop-up runs on top of the handler's frame,
    // and the foreground's activations were given up when the interpreter went resident.
    save_interrupted();
    shell_host_pause();
    popup_body();
    if (!resident.removed) restore_interrupted();
    shell_host_resume();
    resident.popup_active = false;
    resident.popup_request = false;
    load_countdowns();
}

void popup_body() {
    select_page(video_call(0x0F00).bh());
    if (resident.settings.reason_variable != 0) {
        // A constant as the variable fails like an assignment to it, and the pop-up goes on.
        try {
            set_int(resident.settings.reason_variable, popup_reason());
        } catch (const command_return&) {
        }
    }
    empty_argument_stack();
    screen_buffer saved;
    std::size_t saved_size = 0;
    try {
        if (resident.settings.save_screen == 1) {
            saved_size = static_cast<std::uint16_t>(snapshot_size());
            saved.reset(static_cast<std::uint8_t*>(alloc_or_exit(saved_size)));
            save_window(saved.get());
            clear_text();
        }
        if (resident.popup_resume != -1) {
            engine.code.run_start = resident.popup_resume;
            resident.popup_resume = -1;
            // An error or the end of the resumed run leaves it for the prompt.
            try {
                run_program();
            } catch (const command_return&) {
            }
        }
        the_host().console_session();
    } catch (const popup_return&) {
        if (saved) restore_window(saved.get(), saved_size);
    }
}

}  // namespace morvenix
