#pragma once
// The one table of every variable, constant and temporary, with values held as text.
#include <cstddef>
#include <cstdint>

namespace morvenix {

enum symbol_kind : std::uint8_t {
    kind_variable = 0x24,   // also temporaries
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
    reading_small = 2,          // the small-integer test passed: small_value
    reading_strict_known = 4,
    reading_strict = 8,         // the strict number test passed: strict_value
    reading_atoi_known = 16,    // atoi_value
    reading_atof_known = 32,    // atof_value
    reading_whole = 64,         // the text is exactly the digits of atof_value, a whole number
    reading_text_stale = 128,   // and is not written yet (the buffer holds at least 12 bytes)
};
constexpr std::uint8_t all_readings_known =
    reading_small_known | reading_strict_known | reading_atoi_known | reading_atof_known;

struct symbol {
    char* name = nullptr;
    char* value = nullptr;          // a constant's value is its name; an array's, its descriptor
    std::int32_t value_capacity = 0;   // owned buffer size; 0 when none is owned
    std::uint8_t kind = 0;
    std::uint8_t state = 0;
    std::uint8_t readings = 0;      // reading_bits; never set on entry 0, an array or no value
    std::int16_t small_value = 0;
    std::int16_t atoi_value = 0;
    double strict_value = 0.0;
    double atof_value = 0.0;
};

// An array symbol's value points to its descriptor.
struct array_descriptor {
    std::int16_t dimension_count;
    std::int16_t* extents;        // declared size + 1 per dimension
    std::int32_t* capacities;     // per element; 0 while it has no buffer
    char** values;                // per element; null while uninitialised
    std::int16_t element_count;
};

constexpr std::int16_t first_user_symbol = 15;
constexpr std::int16_t temporary_count = 14;

struct symbol_table_state {
    symbol* entries = nullptr;
    std::int16_t capacity = 0;      // as set by -s; at least the 15 reserved entries exist
    std::int16_t high_water = 14;
    std::int16_t temp_count = 0;
};
extern symbol_table_state symbol_table;

void symbol_table_init(std::int16_t capacity);
std::int16_t intern_symbol(const char* text, std::int16_t length, std::uint8_t kind);
std::int16_t named_temporary(const char* word, std::int16_t number);
std::int16_t new_temporary();
inline void reset_temporaries() { symbol_table.temp_count = 0; }

inline symbol& symbol_at(std::int16_t index) {
    return symbol_table.entries[static_cast<std::size_t>(index)];
}

// Each reader raises what get_text raises for a value it cannot read (error 2 for none,
// error 9 for an array); entry 0 reads as the empty text.
const char* get_text(std::int16_t index);
std::int16_t read_atoi(std::int16_t index);
double read_atof(std::int16_t index);
bool read_small(std::int16_t index, std::int16_t& value);
bool read_strict(std::int16_t index, double& value);
bool read_truth(std::int16_t index);   // any text but "0" is true

inline std::int16_t get_int(std::int16_t index) {
    const symbol& s = symbol_at(index);
    return (s.readings & reading_atoi_known) != 0 ? s.atoi_value : read_atoi(index);
}
inline double get_double(std::int16_t index) {
    const symbol& s = symbol_at(index);
    return (s.readings & reading_atof_known) != 0 ? s.atof_value : read_atof(index);
}
inline bool small_reading(std::int16_t index, std::int16_t& value) {
    const symbol& s = symbol_at(index);
    if ((s.readings & reading_small_known) == 0) return read_small(index, value);
    value = s.small_value;
    return (s.readings & reading_small) != 0;
}
inline bool strict_reading(std::int16_t index, double& value) {
    const symbol& s = symbol_at(index);
    if ((s.readings & reading_strict_known) == 0) return read_strict(index, value);
    value = s.strict_value;
    return (s.readings & reading_strict) != 0;
}
inline bool truth_reading(std::int16_t index) {
    const symbol& s = symbol_at(index);
    return (s.readings & reading_whole) != 0 ? s.atof_value != 0.0 : read_truth(index);
}
void set_text(std::int16_t index, const char* text);
// Stores exactly `length` bytes of text (which may overlap the old value) and a NUL.
void set_text_length(std::int16_t index, const char* text, std::size_t length);
// The copying setter of mov: a source without a value raises error 2.
void copy_value(std::int16_t destination, std::int16_t source);
void set_int(std::int16_t index, std::int16_t value);
// A whole number of at most seven digits, whose text is written only when it is read.
void set_whole(std::int16_t index, std::int32_t value);
constexpr std::int32_t whole_limit = 9999999;
void set_long(std::int16_t index, std::int32_t value);
void set_double(std::int16_t index, double value);
char* value_buffer(std::int16_t index, std::int32_t size);

// Stores length bytes and a NUL in an owned buffer of `capacity` bytes, growing it when it
// is too small. The text may lie inside the old buffer (a value assigned a part of itself).
void store_in_buffer(char*& buffer, std::int32_t& capacity, const char* text, std::size_t length);
// Writes a text not yet written and forgets the readings: for code about to move the text
// buffer itself to another place.
void detach_readings(std::int16_t index);
// Leaves the symbol's value null and keeps its array bit.
void release_array_storage(std::int16_t symbol_index);

void mark_symbol(std::int16_t index, std::uint8_t bits);
std::uint8_t symbol_state(std::int16_t index);   // 2 for indexes 0 to 14
std::uint8_t symbol_kind(std::int16_t index);    // 0 for indexes 0 to 14
const char* symbol_name(std::int16_t index);

void clear_values(bool full);
void keep_common();
void free_temporaries();

}  // namespace morvenix
