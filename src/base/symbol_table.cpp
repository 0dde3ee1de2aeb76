// The symbol table: every variable, constant and temporary, each holding its value as text.
#include "base/symbol_table.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/values.h"

namespace morvenix {

namespace {

bool in_table(std::int16_t index) {
    return index >= 0 && index < base.symbol_table.capacity;
}

bool name_equals(const char* name, const char* text, std::int16_t length) {
    for (std::int16_t i = 0; i < length; ++i)
        if (name[i] == '\0' || name[i] != text[i]) return false;
    return name[length] == '\0';
}

void write_stale_text(char* text, std::int32_t& length, value_readings& readings) {
    length = (readings.bits & reading_whole) != 0
                 ? format_long(text, static_cast<std::int32_t>(readings.atof))
                 : format_double(text, readings.atof);
    readings.bits = static_cast<std::uint8_t>(readings.bits & ~reading_text_stale);
}
void write_stale_text(symbol& s) {
    write_stale_text(s.value, s.value_length, s.readings);
}

// Debug builds hold every kept length against the text itself.
[[maybe_unused]] bool length_holds(const char* text, std::int32_t length) {
    return std::strlen(text) == static_cast<std::size_t>(length);
}

// With the kept readings switched off, a number's text is written at once and nothing is
// kept beside it: every reading is taken from the text again.
void unless_kept(symbol& s) {
    if (base.shortcuts.kept_readings) return;
    if ((s.readings.bits & reading_text_stale) != 0) write_stale_text(s);
    s.readings.bits = 0;
}

// Called on a text that passed the small-integer test: whether it is the text a number
// would be written as (no blank, no plus, no leading zero, no "-0").
bool canonical_integer(const char* text) {
    const char* p = text[0] == '-' ? text + 1 : text;
    if (*p >= '1' && *p <= '9') return true;
    return text[0] == '0' && text[1] == '\0';
}

// A whole-number constant knows its readings from the start, so that its copies (a FOR
// loop's start and step, each time the loop starts) know them too; any other starts with
// none known.
void constant_readings(symbol& s) {
    s.readings.bits = 0;
    std::int16_t whole = 0;
    if ((s.kind & kind_constant_bit) != 0 && base.shortcuts.kept_readings &&
        small_integer(s.name, whole) && canonical_integer(s.name))
        know_whole(s, whole, 0);
}

// A constant's value is its name, so only an owned buffer is ever released here, and its
// readings stay what its name gives.
void release_value(symbol& s) {
    constant_readings(s);
    if (s.value_capacity != 0) {
        release_memory(s.value);
        s.value = nullptr;
        s.value_capacity = 0;
        s.value_length = 0;
    }
}

void release_storage(std::int16_t index) {
    symbol& s = symbol_at(index);
    if ((s.state & state_array) != 0)
        release_array_storage(index);
    else
        release_value(s);
}

void release_entry(symbol& s) {
    release_memory(s.name);
    s = symbol{};
}

// The checks every writer makes before it touches the value.
symbol& writable(std::int16_t index) {
    symbol& s = symbol_at(index);
    if ((s.state & state_array) != 0) report_error(error_invalid_subscript);
    if ((s.kind & kind_constant_bit) != 0) report_error(error_assignment_to_constant);
    return s;
}

void store_text(symbol& s, const char* text, std::size_t length) {
    store_in_buffer(s.value, s.value_capacity, s.value_length, text, length);
    know_text_readings(s);
}

}  // namespace

// A new buffer is filled before the old one goes, and an old buffer that is big enough is
// written with memmove, so the text may lie inside it.
void store_in_buffer(char*& buffer, std::int32_t& capacity, std::int32_t& kept_length,
                     const char* text, std::size_t length) {
    const std::size_t needed = length + 1;
    // A capacity is 32-bit, so any length that fits a buffer fits the kept length too.
    kept_length = static_cast<std::int32_t>(length);
    if (static_cast<std::size_t>(capacity) < needed) {
        auto* fresh = static_cast<char*>(alloc_or_exit(needed));
        std::memcpy(fresh, text, length);
        fresh[length] = '\0';
        if (buffer != nullptr) release_memory(buffer);
        buffer = fresh;
        capacity = static_cast<std::int32_t>(needed);
        return;
    }
    std::memmove(buffer, text, length);
    buffer[length] = '\0';
}

void release_array_storage(std::int16_t symbol_index) {
    symbol& s = symbol_at(symbol_index);
    auto* d = reinterpret_cast<array_descriptor*>(s.value);
    s.readings.bits = 0;
    s.value = nullptr;
    s.value_capacity = 0;
    if (d == nullptr) return;
    for (std::int32_t e = 0; e < d->element_count; ++e)
        if (d->cells[e].text != nullptr) release_memory(d->cells[e].text);
    release_memory(d->cells);
    release_memory(d->extents);
    release_memory(d);
}

void symbol_table_init(std::int16_t capacity) {
    if (base.symbol_table.entries != nullptr) {
        clear_values(true);
        free_temporaries();
        release_memory(base.symbol_table.entries);
    }
    // The reserved entries always exist, so indexes 0 to 14 are valid whatever -s said; a
    // table of only those raises "Too many symbols" at the first user name.
    const auto entries = std::max<std::int16_t>(capacity, first_user_symbol);
    base.symbol_table.entries = alloc_array<symbol>(static_cast<std::size_t>(entries));
    std::fill_n(base.symbol_table.entries, entries, symbol{});
    base.symbol_table.capacity = entries;
    base.symbol_table.high_water = first_user_symbol - 1;
    base.symbol_table.temp_count = 0;
}

std::int16_t intern_symbol(const char* text, std::int16_t length, std::uint8_t kind) {
    if (length < 0) length = 0;
    std::int16_t free_slot = -1;
    for (std::int16_t i = first_user_symbol; i <= base.symbol_table.high_water; ++i) {
        const symbol& s = symbol_at(i);
        if (s.state == 0)
            free_slot = i;  // the highest free index is the one reused
        else if (s.kind == kind && name_equals(s.name, text, length))
            return i;
    }
    std::int16_t index = free_slot;
    if (index < 0) {
        if (base.symbol_table.high_water + 1 >= base.symbol_table.capacity)
            report_error(error_too_many_symbols);
        index = static_cast<std::int16_t>(base.symbol_table.high_water + 1);
        base.symbol_table.high_water = index;
    }
    symbol& s = symbol_at(index);
    const auto size = static_cast<std::size_t>(length);
    s.name = static_cast<char*>(alloc_or_exit(size + 1));
    std::memcpy(s.name, text, size);
    s.name[size] = '\0';
    s.kind = kind;
    s.state = state_in_use;
    s.value_capacity = 0;
    s.value = (kind & kind_constant_bit) != 0 ? s.name : nullptr;
    s.value_length = (kind & kind_constant_bit) != 0 ? length : 0;
    constant_readings(s);
    return index;
}

std::int16_t named_temporary(const char* word, std::int16_t number) {
    char name[32];
    const int length = std::snprintf(name, sizeof name, "_%s%d", word, number);
    const int kept = std::clamp(length, 0, static_cast<int>(sizeof name) - 1);
    return intern_symbol(name, static_cast<std::int16_t>(kept), kind_variable);
}

std::int16_t new_temporary() {
    if (base.symbol_table.temp_count >= temporary_count) report_error(error_too_complex);
    ++base.symbol_table.temp_count;
    symbol& s = symbol_at(base.symbol_table.temp_count);
    s.state = state_temporary;
    s.kind = kind_variable;
    return base.symbol_table.temp_count;
}

const char* get_text(std::int16_t index) {
    if (index == 0) return "";
    symbol& s = symbol_at(index);
    if (s.value == nullptr) report_error(error_uninitialized);
    if ((s.state & state_array) != 0) report_error(error_invalid_subscript);
    if ((s.readings.bits & reading_text_stale) != 0) write_stale_text(s);
    assert(length_holds(s.value, s.value_length));
    return s.value;
}

std::string_view get_text_view(std::int16_t index) {
    const char* text = get_text(index);
    if (index == 0) return std::string_view("");
    return {text, static_cast<std::size_t>(symbol_at(index).value_length)};
}

namespace {

// A number stored without its readings (atof holds it, its text is not written) gets them
// all at its first reading, from its digits; false when they are uncertain and the text
// must be written and read instead.
bool settle(value_readings& readings) {
    constexpr auto pending_mask =
        static_cast<std::uint8_t>(reading_text_stale | reading_whole | reading_atof_known);
    if ((readings.bits & pending_mask) != reading_text_stale) return false;
    return decimal_readings(readings.atof, readings);
}
bool settle_readings(std::int16_t index) {
    if (index == 0 || !base.shortcuts.kept_readings) return false;
    return settle(symbol_at(index).readings);
}

}  // namespace

// Entry 0 reads as the empty text whatever its buffer holds, so nothing is kept for it.
std::int16_t read_atoi(std::int16_t index) {
    if (settle_readings(index)) return symbol_at(index).readings.atoi;
    const std::int16_t value = atoi_rule(get_text(index));
    if (index == 0 || !base.shortcuts.kept_readings) return value;
    symbol& s = symbol_at(index);
    s.readings.atoi = value;
    s.readings.bits = static_cast<std::uint8_t>(s.readings.bits | reading_atoi_known);
    return value;
}

double read_atof(std::int16_t index) {
    if (settle_readings(index)) return symbol_at(index).readings.atof;
    const double value = atof_rule(get_text(index));
    if (index == 0 || !base.shortcuts.kept_readings) return value;
    symbol& s = symbol_at(index);
    s.readings.atof = value;
    s.readings.bits = static_cast<std::uint8_t>(s.readings.bits | reading_atof_known);
    return value;
}

// A text that passes as a small integer and is written as a number would be gives every
// reading at once.
bool read_small(std::int16_t index, std::int16_t& value) {
    if (settle_readings(index)) return small_reading(index, value);
    const char* text = get_text(index);
    const bool small = small_integer(text, value);
    if (index == 0 || !base.shortcuts.kept_readings) return small;
    symbol& s = symbol_at(index);
    if (small && canonical_integer(text)) {
        know_whole(s, value, 0);
        return true;
    }
    s.readings.small = value;
    s.readings.bits = static_cast<std::uint8_t>(s.readings.bits | reading_small_known |
                                                (small ? reading_small : 0));
    return small;
}

bool read_strict(std::int16_t index, double& value) {
    if (settle_readings(index)) return strict_reading(index, value);
    const bool strict = numeric_text(get_text(index), value);
    if (index == 0 || !base.shortcuts.kept_readings) return strict;
    symbol& s = symbol_at(index);
    s.readings.strict = value;
    s.readings.bits = static_cast<std::uint8_t>(s.readings.bits | reading_strict_known |
                                                (strict ? reading_strict : 0));
    return strict;
}

bool read_truth(std::int16_t index) {
    const char* text = get_text(index);
    return !(text[0] == '0' && text[1] == '\0');
}

void set_text(std::int16_t index, const char* text) {
    if (index == 0) return;
    store_text(writable(index), text, std::strlen(text));
}

void set_text_length(std::int16_t index, const char* text, std::size_t length) {
    if (index == 0) return;
    store_text(writable(index), text, length);
}

// The copy has the same text, so it has the same readings; a number's text not yet
// written is not written for the copy either.
void copy_text_value(std::int16_t destination, std::int16_t source) {
    if (destination != 0 && source != 0) {
        const symbol& from = symbol_at(source);
        if ((from.readings.bits & (reading_whole | reading_text_stale)) != 0) {
            symbol& to = writable(destination);
            if (&to == &from) return;
            reserve_number_text(to);
            to.readings = from.readings;
            to.readings.bits = static_cast<std::uint8_t>(to.readings.bits | reading_text_stale);
            return;
        }
    }
    const std::string_view from = get_text_view(source);
    const char* text = from.data();
    const std::size_t length = from.size();
    symbol& to = symbol_at(destination);
    // A buffer big enough belongs to a variable or temporary, and memmove allows the text
    // to be its own.
    if (destination != 0 && static_cast<std::size_t>(to.value_capacity) > length) {
        std::memmove(to.value, text, length);
        to.value[length] = '\0';
        value_written(to, length);
    } else {
        set_text_length(destination, text, length);
    }
    if (destination == 0 || source == 0) return;
    to.readings = symbol_at(source).readings;
}

namespace {

void reserve_number_text(char*& buffer, std::int32_t& capacity, std::int32_t& length) {
    if (capacity >= number_text_capacity) return;
    auto* fresh = static_cast<char*>(alloc_or_exit(number_text_capacity));
    if (buffer != nullptr) release_memory(buffer);
    buffer = fresh;
    capacity = number_text_capacity;
    length = 0;
}

}  // namespace

void reserve_number_text(symbol& s) {
    reserve_number_text(s.value, s.value_capacity, s.value_length);
}

void store_whole(std::int16_t index, std::int32_t value) {
    if (index == 0) return;
    symbol& s = writable(index);
    reserve_number_text(s);
    know_whole(s, value, reading_text_stale);
    unless_kept(s);
}

void set_int(std::int16_t index, std::int16_t value) {
    set_whole(index, value);
}

void set_long(std::int16_t index, std::int32_t value) {
    if (value >= -whole_limit && value <= whole_limit) {
        set_whole(index, value);
        return;
    }
    char text[number_text_size];
    const int length = format_long(text, value);
    set_text_length(index, text, static_cast<std::size_t>(length));
}

// Every reading of the text "%g" writes for value, found from its digits without writing
// it: the text is a whole number, a decimal fraction or a number with an exponent, and each
// reading's rule gives on it what is computed here. False where the digits are uncertain.
bool decimal_readings(double value, value_readings& readings) {
    constexpr auto known =
        static_cast<std::uint8_t>(all_readings_known | reading_strict | reading_text_stale);
    const bool negative = value < 0.0;
    // A short decimal (2.5, 0.75) is its own text's atof reading, and its digits come from a
    // product or two: the next operation on it waits for no division and no digit count.
    std::int32_t short_digits = 0;
    int short_fraction_digits = 0;
    if (short_decimal(value, short_digits, short_fraction_digits)) {
        readings = {
            known, 0, static_cast<std::int16_t>(static_cast<std::int32_t>(value)),
            strict_decimal(static_cast<float>(short_digits), short_fraction_digits, negative),
            value};
        return true;
    }
    double digits_value = 0.0;
    std::uint32_t six_digits = 0;
    int exponent = 0;
    if (plain_digits(value, digits_value, exponent)) {
        six_digits = static_cast<std::uint32_t>(digits_value);
    } else {
        if (!general_digits(value, six_digits, exponent)) return false;
        digits_value = static_cast<double>(six_digits);
    }
    if (exponent >= -4 && exponent < 6) {
        // The digits after the point, without trailing zeros; none left is a whole number.
        // Most have none to drop, and their strict reading comes straight from the digits.
        int fraction_digits = 5 - exponent;
        float strict_digits = static_cast<float>(digits_value);
        if (fraction_digits == 0 || six_digits % 10u == 0) {
            std::uint32_t digits = six_digits;
            while (fraction_digits > 0 && digits % 10u == 0) {
                digits /= 10u;
                --fraction_digits;
            }
            const auto m = static_cast<std::int32_t>(digits);
            if (fraction_digits == 0) {
                readings = whole_readings(negative ? -m : m, reading_text_stale);
                return true;
            }
            strict_digits = static_cast<float>(m);
        }
        // "123.456": one division of two exact numbers rounds once, as atof does; the six
        // digits over their power of ten are the same quotient as the digits left over
        // theirs. atoi stops at the point, where the value's whole part is the text's (the
        // text is not whole, so no whole number lies between them).
        const double quotient =
            digits_value / exact_powers_of_ten[static_cast<std::size_t>(5 - exponent)];
        readings = {known, 0, static_cast<std::int16_t>(static_cast<std::int32_t>(value)),
                    strict_decimal(strict_digits, fraction_digits, negative),
                    negative ? -quotient : quotient};
        return true;
    }
    std::uint32_t digits = six_digits;
    int significant = 6;
    while (digits % 100u == 0) {
        digits /= 100u;
        significant -= 2;
    }
    if (digits % 10u == 0) {
        digits /= 10u;
        --significant;
    }
    const double sign = negative ? -1.0 : 1.0;
    const auto m = static_cast<std::int32_t>(digits);
    // "1.23456e+010": atoi reads the first digit.
    const int scale = exponent - (significant - 1);
    if (scale < -22 || scale > 22) return false;
    const double magnitude = scale >= 0 ? static_cast<double>(m) * exact_powers_of_ten[scale]
                                        : static_cast<double>(m) / exact_powers_of_ten[-scale];
    const auto first_digit = static_cast<std::int16_t>(six_digits / 100000u);
    readings = {known, 0, static_cast<std::int16_t>(negative ? -first_digit : first_digit),
                strict_scientific(m, significant - 1, exponent, negative), sign * magnitude};
    return true;
}

void store_double(std::int16_t index, double value) {
    if (index == 0) return;
    symbol& s = symbol_at(index);
    // Only a variable's own buffer holds a number's text; anything else is checked.
    if (s.value_capacity < number_text_capacity) reserve_number_text(writable(index));
    // A number whose digits are certain knows its readings at once, from them; the text is
    // written when somebody reads it as a text, if ever.
    if (!base.shortcuts.kept_readings || !decimal_readings(value, s.readings))
        s.readings = pending_readings(value);
    unless_kept(s);
}

void store_double_unread(std::int16_t index, double value) {
    if (index == 0) return;
    symbol& s = symbol_at(index);
    if (s.value_capacity < number_text_capacity) reserve_number_text(writable(index));
    s.readings = pending_readings(value);
    unless_kept(s);
}

char* value_buffer(std::int16_t index, std::int32_t size) {
    // Callers never pass a constant; refusing one keeps its name from being released as if
    // it were a value buffer.
    symbol& s = writable(index);
    // The caller writes a new text; a number's text not yet written is not needed first.
    s.readings.bits = 0;
    if (size < 1) size = 1;
    if (s.value_capacity < size) {
        auto* fresh = static_cast<char*>(alloc_or_exit(static_cast<std::size_t>(size)));
        fresh[0] = '\0';
        if (s.value != nullptr) release_memory(s.value);
        s.value = fresh;
        s.value_capacity = size;
    }
    s.value_length = 0;
    return s.value;
}

void detach_readings(std::int16_t index) {
    symbol& s = symbol_at(index);
    if ((s.readings.bits & reading_text_stale) != 0) write_stale_text(s);
    s.readings.bits = 0;
}

void require_value(std::int16_t index) {
    if (index == 0) return;
    const symbol& s = symbol_at(index);
    if (s.value == nullptr) report_error(error_uninitialized);
    if ((s.state & state_array) != 0) report_error(error_invalid_subscript);
}

const char* cell_text(value_cell& cell) {
    if ((cell.readings.bits & reading_text_stale) != 0)
        write_stale_text(cell.text, cell.length, cell.readings);
    assert(cell.text == nullptr || length_holds(cell.text, cell.length));
    return cell.text;
}

void load_cell_general(std::int16_t destination, value_cell& cell) {
    symbol& to = symbol_at(destination);
    // An element read again and again finds its readings once, not once for every copy.
    if (base.shortcuts.kept_readings) settle(cell.readings);
    if ((cell.readings.bits & (reading_whole | reading_text_stale)) != 0 &&
        to.value_capacity >= number_text_capacity && destination != 0) {
        to.readings = cell.readings;
        to.readings.bits = static_cast<std::uint8_t>(to.readings.bits | reading_text_stale);
        return;
    }
    const char* text = cell_text(cell);
    set_text_length(destination, text, static_cast<std::size_t>(cell.length));
    if (destination != 0) to.readings = cell.readings;
}

void store_cell_general(value_cell& cell, std::int16_t source) {
    if (source == 0) {
        store_in_buffer(cell.text, cell.capacity, cell.length, "", 0);
        cell.readings.bits = 0;
        return;
    }
    const symbol& from = symbol_at(source);
    if ((from.readings.bits & (reading_whole | reading_text_stale)) != 0) {
        reserve_number_text(cell.text, cell.capacity, cell.length);
        cell.readings = from.readings;
        cell.readings.bits = static_cast<std::uint8_t>(cell.readings.bits | reading_text_stale);
        return;
    }
    const std::string_view text = get_text_view(source);
    const value_readings readings = from.readings;
    store_in_buffer(cell.text, cell.capacity, cell.length, text.data(), text.size());
    cell.readings = readings;
}

void mark_symbol(std::int16_t index, std::uint8_t bits) {
    if (!in_table(index)) return;
    symbol& s = symbol_at(index);
    s.state = static_cast<std::uint8_t>(s.state | bits);
}

std::uint8_t symbol_state(std::int16_t index) {
    if (index <= temporary_count) return state_temporary;
    return in_table(index) ? symbol_at(index).state : std::uint8_t{0};
}

std::uint8_t symbol_kind(std::int16_t index) {
    if (index <= temporary_count || !in_table(index)) return 0;
    return symbol_at(index).kind;
}

const char* symbol_name(std::int16_t index) {
    if (!in_table(index)) return "";
    const char* name = symbol_at(index).name;
    return name != nullptr ? name : "";
}

void clear_values(bool full) {
    for (std::int16_t i = 0; i < base.symbol_table.capacity; ++i) {
        symbol& s = symbol_at(i);
        if (s.name == nullptr) continue;
        release_storage(i);
        if (full) release_entry(s);
    }
    if (full) base.symbol_table.high_water = first_user_symbol - 1;
}

void keep_common() {
    for (std::int16_t i = first_user_symbol; i < base.symbol_table.capacity; ++i) {
        symbol& s = symbol_at(i);
        if (s.name == nullptr) continue;
        if ((s.state & state_common) != 0) {
            base.symbol_table.high_water = i;
            continue;
        }
        release_storage(i);
        release_entry(s);
    }
}

void free_temporaries() {
    // Entry 0 is included: a built-in handed the null symbol as its result may have been
    // given a buffer there.
    for (std::int16_t i = 0; i <= temporary_count && i < base.symbol_table.capacity; ++i)
        release_value(symbol_at(i));
}

}  // namespace morvenix
