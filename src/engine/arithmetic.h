#pragma once
// The arithmetic operations on operands whose readings are all known, the common case:
// each is done where it is, with no text read and no call. The opcode handlers take this
// way first, and so do the fused steps, so both give the same result; false leaves an
// operation to its handler's general way.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "base/symbol_table.h"
#include "engine/program_code.h"

namespace morvenix {

// x^y, where a square that is exact as a product is that product: pow finds its result to
// far better than half a unit in the last place before it rounds, so an exact result is
// what it returns too.
[[gnu::always_inline]] inline double power(double x, double y) {
    if (y == 2.0) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        // At most 26 significant bits, and a square that is neither subnormal nor too large.
        constexpr std::uint64_t low_bits = (std::uint64_t{1} << 27) - 1;
        const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
        if ((bits & low_bits) == 0 && biased_exponent > 1023 - 500 && biased_exponent < 1023 + 500)
            return x * x;
    }
    return std::pow(x, y);
}

// Neither reading is taken from a text here: the bits say that each was found already.
[[gnu::always_inline]] inline bool operation_at_once(opcode op, std::int16_t a, std::int16_t b,
                                                     std::int16_t c) {
    const value_readings& x = symbol_at(b).readings;
    const value_readings& y = symbol_at(c).readings;
    const auto both = static_cast<std::uint8_t>(x.bits & y.bits);
    double result = 0.0;
    switch (op) {
        case opcode::add:
        case opcode::sub:
            if ((both & reading_small) != 0) {
                set_whole(a, op == opcode::add ? x.small + y.small : x.small - y.small);
                return true;
            }
            if ((both & reading_small_known) == 0) return false;
            // A sum of two numbers is of their strict readings (of two texts, their join);
            // a difference is always of the atof readings.
            if (op == opcode::add) {
                constexpr auto numbers =
                    static_cast<std::uint8_t>(reading_strict_known | reading_strict);
                if ((both & numbers) != numbers) return false;
                result = x.strict + y.strict;
            } else {
                if ((both & reading_atof_known) == 0) return false;
                result = x.atof - y.atof;
            }
            break;
        case opcode::pow:
            if ((both & reading_atof_known) == 0) return false;
            result = power(x.atof, y.atof);
            break;
        case opcode::mul:
            if ((both & reading_atof_known) == 0) return false;
            result = x.atof * y.atof;
            break;
        case opcode::div:
            if ((both & reading_atof_known) == 0 || y.atof == 0.0) return false;
            result = x.atof / y.atof;
            break;
        // Integer division and the remainder are of the 16-bit atoi readings; the quotient
        // that does not fit wraps.
        case opcode::idiv:
        case opcode::mod:
            if ((both & reading_atoi_known) == 0 || y.atoi == 0) return false;
            set_double(a, static_cast<double>(static_cast<std::int16_t>(
                              op == opcode::idiv ? x.atoi / y.atoi : x.atoi % y.atoi)));
            return true;
        default:
            return false;
    }
    if (!std::isfinite(result)) report_error(error_floating_point);
    set_double(a, result);
    return true;
}

}  // namespace morvenix
