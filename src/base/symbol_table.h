#pragma once
// The one table of every variable, constant and temporary, with values held as text.
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/state.h"
#include "base/values.h"

namespace morvenix {

enum symbol_kind : std::uint8_t {
    kind_variable = 0x24,  // also temporaries
    kind_number = 0x41,
    kind_string = 0x42,
    kind_constant_bit = 0x40,
};
enum symbol_state_bits : std::uint8_t {
    state_in_use = 1,
    state_temporary = 2,
    state_common = 4,
    state_array = 8,
};

// What reading a value as a number gives is kept beside its text, each reading taken once
// and kept until the value is written. A value written as a whole number knows them all
// at once and writes its text only when somebody reads it.
enum reading_bits : std::uint8_t {
    reading_small_known = 1,
    reading_small = 2,  // the small-integer test passed: small_value
    reading_strict_known = 4,
    reading_strict = 8,       // the strict number test passed: strict_value
    reading_atoi_known = 16,  // atoi_value
    reading_atof_known = 32,  // atof_value
    reading_whole = 64,       // the text is exactly the digits of atof, a whole number
    // The text is not written yet: it is atof written as a whole number or else by "%g"
    // (where no reading is known, atof holds the number to write rather than a reading);
    // the buffer holds at least number_text_capacity bytes for it.
    reading_text_stale = 128,
};
constexpr std::uint8_t all_readings_known =
    reading_small_known | reading_strict_known | reading_atoi_known | reading_atof_known;

struct value_readings {
    std::uint8_t bits = 0;  // reading_bits; never set on entry 0, an array or no value
    std::int16_t small = 0;
    std::int16_t atoi = 0;
    double strict = 0.0;
    double atof = 0.0;
};

// Every write of a value's text goes through store_in_buffer, write_stale_text or
// value_written, which keep its length, so that no reader measures it.
struct symbol_fields {
    char* name = nullptr;
    char* value = nullptr;            // a constant's value is its name; an array's, its descriptor
    std::int32_t value_capacity = 0;  // owned buffer size; 0 when none is owned
    std::int32_t value_length = 0;    // of the text, once written
    std::uint8_t kind = 0;
    std::uint8_t state = 0;
    value_readings readings;
};
// An entry is 64 bytes, so that an index finds its entry with one shift.
struct symbol : symbol_fields {
    std::array<std::uint8_t, 64 - sizeof(symbol_fields)> unused{};
};
static_assert(sizeof(symbol) == 64);

// An array element: its text, the size of the buffer holding it, and the readings of the
// text, kept as a variable keeps them.
struct value_cell {
    char* text = nullptr;  // null while uninitialised
    std::int32_t capacity = 0;
    std::int32_t length = 0;  // of the text, once written
    value_readings readings;
};

// An array symbol's value points to its descriptor.
struct array_descriptor {
    std::int16_t dimension_count;
    std::int16_t* extents;  // declared size + 1 per dimension
    value_cell* cells;      // element_count of them
    std::int16_t element_count;
};

constexpr std::int16_t first_user_symbol = 15;
constexpr std::int16_t temporary_count = 14;

void symbol_table_init(std::int16_t capacity);
std::int16_t intern_symbol(const char* text, std::int16_t length, std::uint8_t kind);
std::int16_t named_temporary(const char* word, std::int16_t number);
std::int16_t new_temporary();
inline void reset_temporaries() {
    base.symbol_table.temp_count = 0;
}

inline symbol& symbol_at(std::int16_t index) {
    return base.symbol_table.entries[static_cast<std::size_t>(index)];
}

// Each reader raises what get_text raises for a value it cannot read (error 2 for none,
// error 9 for an array); entry 0 reads as the empty text.
const char* get_text(std::int16_t index);
// The same with its length, kept from its writing.
std::string_view get_text_view(std::int16_t index);
std::int16_t read_atoi(std::int16_t index);
double read_atof(std::int16_t index);
bool read_small(std::int16_t index, std::int16_t& value);
bool read_strict(std::int16_t index, double& value);
bool read_truth(std::int16_t index);  // any text but "0" is true

inline std::int16_t get_int(std::int16_t index) {
    const symbol& s = symbol_at(index);
    return (s.readings.bits & reading_atoi_known) != 0 ? s.readings.atoi : read_atoi(index);
}
inline double get_double(std::int16_t index) {
    const symbol& s = symbol_at(index);
    return (s.readings.bits & reading_atof_known) != 0 ? s.readings.atof : read_atof(index);
}
inline bool small_reading(std::int16_t index, std::int16_t& value) {
    const symbol& s = symbol_at(index);
    if ((s.readings.bits & reading_small_known) == 0) return read_small(index, value);
    value = s.readings.small;
    return (s.readings.bits & reading_small) != 0;
}
inline bool strict_reading(std::int16_t index, double& value) {
    const symbol& s = symbol_at(index);
    if ((s.readings.bits & reading_strict_known) == 0) return read_strict(index, value);
    value = s.readings.strict;
    return (s.readings.bits & reading_strict) != 0;
}
inline bool truth_reading(std::int16_t index) {
    const symbol& s = symbol_at(index);
    return (s.readings.bits & reading_whole) != 0 ? s.readings.atof != 0.0 : read_truth(index);
}
void set_text(std::int16_t index, const char* text);
// Stores exactly `length` bytes of text (which may overlap the old value) and a NUL.
void set_text_length(std::int16_t index, const char* text, std::size_t length);
void set_int(std::int16_t index, std::int16_t value);
constexpr std::int32_t whole_limit = 9999999;
// Room for any number's text written later: "-2147483648", "-1.23457e-308" and a NUL.
constexpr std::int32_t number_text_capacity = 16;
// Every reading of a whole number written as a text.
constexpr value_readings whole_readings(std::int32_t value, std::uint8_t stale) {
    const bool small = value >= -small_integer_limit && value <= small_integer_limit;
    return {static_cast<std::uint8_t>(all_readings_known | reading_strict | reading_whole | stale |
                                      (small ? reading_small : 0)),
            static_cast<std::int16_t>(value), static_cast<std::int16_t>(value),
            static_cast<double>(value), static_cast<double>(value)};
}
[[gnu::always_inline]] inline void know_whole(symbol& s, std::int32_t value, std::uint8_t stale) {
    s.readings = whole_readings(value, stale);
}
void store_whole(std::int16_t index, std::int32_t value);
// Gives a variable or temporary a buffer of number_text_capacity bytes at least; its text
// is dropped, as the next write replaces it.
void reserve_number_text(symbol& s);
// A whole number of at most seven digits (whole_limit), whose text is written only when
// it is read. Only a variable's own buffer holds 12 bytes or more: a constant's value and
// an array's descriptor have no capacity.
[[gnu::always_inline]] inline void set_whole(std::int16_t index, std::int32_t value) {
    symbol& s = symbol_at(index);
    if (s.value_capacity >= number_text_capacity && index != 0 && base.shortcuts.kept_readings)
        know_whole(s, value, reading_text_stale);
    else
        store_whole(index, value);
}
// The copying setter of mov: a source without a value raises error 2. A number whose text
// is its readings' is copied as its readings, into a variable with room for its text.
void copy_text_value(std::int16_t destination, std::int16_t source);
[[gnu::always_inline]] inline void copy_value(std::int16_t destination, std::int16_t source) {
    symbol& to = symbol_at(destination);
    const symbol& from = symbol_at(source);
    if ((from.readings.bits & (reading_whole | reading_text_stale)) != 0 &&
        to.value_capacity >= number_text_capacity && destination != 0) {
        to.readings = from.readings;
        to.readings.bits = static_cast<std::uint8_t>(to.readings.bits | reading_text_stale);
        return;
    }
    copy_text_value(destination, source);
}
// 1 for true, 0 for false.
constexpr value_readings truth_readings[2] = {whole_readings(0, reading_text_stale),
                                              whole_readings(1, reading_text_stale)};
[[gnu::always_inline]] inline void set_truth(std::int16_t index, bool value) {
    symbol& s = symbol_at(index);
    if (s.value_capacity >= number_text_capacity && index != 0 && base.shortcuts.kept_readings)
        s.readings = truth_readings[value ? 1 : 0];
    else
        store_whole(index, value ? 1 : 0);
}
void set_long(std::int16_t index, std::int32_t value);
void store_double(std::int16_t index, double value);
// The same for a number that may never be read (a function's result, often only kept or
// printed): it keeps only itself, and finds its readings at its first reading.
void store_double_unread(std::int16_t index, double value);
// Every reading of the text "%g" writes for value, found from its digits without writing
// it; false, having written nothing, where the digits are uncertain.
bool decimal_readings(double value, value_readings& readings);
// A number stored as itself alone, its text unwritten: its readings come at its first reading.
constexpr value_readings pending_readings(double value) {
    return {reading_text_stale, 0, 0, 0.0, value};
}
[[gnu::always_inline]] inline void set_double(std::int16_t index, double value) {
    if (std::int32_t whole = 0; written_whole(value, whole)) return set_whole(index, whole);
    // A variable's own buffer, with the readings kept, is all that store_double would check.
    symbol& s = symbol_at(index);
    if (s.value_capacity < number_text_capacity || index == 0 || !base.shortcuts.kept_readings)
        return store_double(index, value);
    if (!decimal_readings(value, s.readings)) s.readings = pending_readings(value);
}
[[gnu::always_inline]] inline void set_double_unread(std::int16_t index, double value) {
    if (std::int32_t whole = 0; written_whole(value, whole)) return set_whole(index, whole);
    store_double_unread(index, value);
}
// A buffer of at least size bytes for a new text, which the caller writes and then names
// the length of with value_written.
char* value_buffer(std::int16_t index, std::int32_t size);
// A text that starts with nothing a number may start with (white space, a sign, a point, a
// digit) is no number to any rule, and reads as 0 to atoi and atof: a word, or the empty
// text, knows its readings as it is written.
constexpr value_readings word_readings = {all_readings_known, 0, 0, 0.0, 0.0};
[[gnu::always_inline]] inline bool starts_as_word(const char* text) {
    const char c = text[0];
    const bool number_start = c == ' ' || (c >= '\t' && c <= '\r') || c == '+' || c == '-' ||
                              c == '.' || (c >= '0' && c <= '9');
    return !number_start;
}
[[gnu::always_inline]] inline void know_text_readings(symbol& s) {
    s.readings.bits = 0;
    if (starts_as_word(s.value) && base.shortcuts.kept_readings) s.readings = word_readings;
}
inline void value_written(symbol& s, std::size_t length) {
    s.value_length = static_cast<std::int32_t>(length);
    assert(std::strlen(s.value) == length);
    know_text_readings(s);
}
inline void value_written(std::int16_t index, std::size_t length) {
    value_written(symbol_at(index), length);
}

// Stores length bytes and a NUL in an owned buffer of `capacity` bytes, growing it when it
// is too small. The text may lie inside the old buffer (a value assigned a part of itself).
void store_in_buffer(char*& buffer, std::int32_t& capacity, std::int32_t& kept_length,
                     const char* text, std::size_t length);
// Writes a text not yet written and forgets the readings: for code about to move the text
// buffer itself to another place.
void detach_readings(std::int16_t index);
// Raises what get_text raises for a symbol without a readable value, without writing it.
void require_value(std::int16_t index);
// An element's text, written first where only its readings are; null when uninitialised.
const char* cell_text(value_cell& cell);
// The value of an element with a text into a symbol, as mov copies: the readings go along.
void load_cell_general(std::int16_t destination, value_cell& cell);
// The value of a readable symbol into an element (which may hold the value's own text).
void store_cell_general(value_cell& cell, std::int16_t source);
// The same, with a number whose readings are settled taken as its readings at once.
[[gnu::always_inline]] inline void load_cell(std::int16_t destination, value_cell& cell) {
    constexpr auto pending_mask =
        static_cast<std::uint8_t>(reading_text_stale | reading_whole | reading_atof_known);
    const std::uint8_t bits = cell.readings.bits;
    symbol& to = symbol_at(destination);
    if ((bits & (reading_whole | reading_text_stale)) == 0 ||
        (bits & pending_mask) == reading_text_stale || to.value_capacity < number_text_capacity ||
        destination == 0)
        return load_cell_general(destination, cell);
    to.readings = cell.readings;
    to.readings.bits = static_cast<std::uint8_t>(bits | reading_text_stale);
}
[[gnu::always_inline]] inline void store_cell(value_cell& cell, std::int16_t source) {
    const symbol& from = symbol_at(source);
    if ((from.readings.bits & (reading_whole | reading_text_stale)) == 0 ||
        cell.capacity < number_text_capacity || source == 0)
        return store_cell_general(cell, source);
    cell.readings = from.readings;
    cell.readings.bits = static_cast<std::uint8_t>(cell.readings.bits | reading_text_stale);
}
// Leaves the symbol's value null and keeps its array bit.
void release_array_storage(std::int16_t symbol_index);

void mark_symbol(std::int16_t index, std::uint8_t bits);
std::uint8_t symbol_state(std::int16_t index);  // 2 for indexes 0 to 14
std::uint8_t symbol_kind(std::int16_t index);   // 0 for indexes 0 to 14
const char* symbol_name(std::int16_t index);

void clear_values(bool full);
void keep_common();
void free_temporaries();

}  // namespace morvenix
