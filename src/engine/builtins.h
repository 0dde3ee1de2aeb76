/*
 * Declares the handlers behind the language's built-in functions and statements, plus the shared
 * random generator and the reader of based integers. The handlers take the same three indexes and
 * return void, so one function pointer type fits them all and a failure cannot be signalled by a
 * return value. An error goes through report_error instead, which leaves by an exception and never
 * comes back to its caller.
 */
#pragma once
// Built-ins of the engine: error trapping, mathematics, strings, system, the process, stop.
#include <cstdint>

namespace morvenix {

// error trapping
void builtin_erh(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_erl(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_erm(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_err(std::int16_t first, std::int16_t end, std::int16_t result);
// Numbers outside 0 to 39 have no entry in error_table, so error_message answers "User defined
// error" for them.
void builtin_error(std::int16_t first, std::int16_t end, std::int16_t result);
// A trapped error saves the program counter in error_trap.resume_point, and the counter is already
// one past the running instruction: a failure at index 20 saves 21. The argument stack is kept as
// well, because an enclosing call may still need its entries.
void builtin_resume(std::int16_t first, std::int16_t end, std::int16_t result);

// mathematics
void builtin_abs(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_atn(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_cint(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_cos(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_dec(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_exp(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_fix(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_hex(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_int(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_log(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_oct(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_randomize(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_rnd(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_sgn(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_sin(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_sqr(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_tan(std::int16_t first, std::int16_t end, std::int16_t result);

// strings
void builtin_asc(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_cat(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_chr(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_copy(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_instr(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_left(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_len(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_mid(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_right(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_space(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_strins(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_strovr(std::int16_t first, std::int16_t end, std::int16_t result);

// system
void builtin_date(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_environ(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_shell(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_time(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_troff(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_tron(std::int16_t first, std::int16_t end, std::int16_t result);

// the process
void builtin_argc(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_argv(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_fre(std::int16_t first, std::int16_t end, std::int16_t result);

// the run loop
void builtin_stop(std::int16_t first, std::int16_t end, std::int16_t result);

struct random_state {
    // Unsigned so that the multiplication wraps modulo 2^32 instead of overflowing. From seed 1
    // the first step gives 2745024, whose bits 16..30 are 41; fifteen bits keep a draw within
    // 0..32767, which fits std::int16_t.
    std::uint32_t seed = 1;
};
// One state for the whole program: an extra draw anywhere shifts the numbers that follow.
extern random_state random_generator;
// The run-time library's generator: s = s * 214013 + 2531011, bits 16..30.
std::int16_t draw_random();
// Based-integer reading (0x.. hexadecimal, 0 then 0-7 octal, else decimal), clamped.
std::int32_t read_based_integer(const char* text);
// A leading zero changes the base, so "010" reads as 8 and "0x10" as 16. The result is 32 bits
// wide, so range-check it before narrowing to a 16-bit index.
std::int32_t based_reading(std::int16_t index);   // read_based_integer of the symbol's value

}  // namespace morvenix
