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

struct symbol {
    char* name = nullptr;
    char* value = nullptr;          // a constant's value is its name; an array's, its descriptor
    std::int32_t value_capacity = 0;   // owned buffer size; 0 when none is owned
    std::uint8_t kind = 0;
    std::uint8_t state = 0;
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

const char* get_text(std::int16_t index);
std::int16_t get_int(std::int16_t index);
double get_double(std::int16_t index);
void set_text(std::int16_t index, const char* text);
// Stores exactly `length` bytes of text (which may overlap the old value) and a NUL.
void set_text_length(std::int16_t index, const char* text, std::size_t length);
// The copying setter of mov: a source without a value raises error 2.
void copy_value(std::int16_t destination, std::int16_t source);
void set_int(std::int16_t index, std::int16_t value);
void set_long(std::int16_t index, std::int32_t value);
void set_double(std::int16_t index, double value);
char* value_buffer(std::int16_t index, std::int32_t size);

// Stores length bytes and a NUL in an owned buffer of `capacity` bytes, growing it when it
// is too small. The text may lie inside the old buffer (a value assigned a part of itself).
void store_in_buffer(char*& buffer, std::int32_t& capacity, const char* text, std::size_t length);
// Leaves the symbol's value null and keeps its array bit.
void release_array_storage(std::int16_t symbol_index);

void mark_symbol(std::int16_t index, std::uint8_t bits);
std::uint8_t symbol_state(std::int16_t index);   // 2 for indexes 0 to 14
std::uint8_t symbol_kind(std::int16_t index);    // 0 for indexes 0 to 14
const char* symbol_name(std::int16_t index);
inline symbol& symbol_at(std::int16_t index) {
    return symbol_table.entries[static_cast<std::size_t>(index)];
}

void clear_values(bool full);
void keep_common();
void free_temporaries();

}  // namespace morvenix
