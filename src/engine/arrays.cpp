// Dimensioned arrays, the DATA item table and the built-ins that work on them.
#include "engine/arrays.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/symbol_table.h"
#include "console/keyboard.h"
#include "engine/instructions.h"
#include "engine/value_rules.h"

namespace morvenix {

namespace {

// One value slot: a variable's or an element's text pointer with its buffer size and the
// readings of the text. Swap, shift and sort move these; texts are never copied.
struct place {
    char** value;
    std::int32_t* capacity;
    std::int32_t* length;
    value_readings* readings;
};

void exchange(place x, place y) {
    std::swap(*x.value, *y.value);
    std::swap(*x.capacity, *y.capacity);
    std::swap(*x.length, *y.length);
    std::swap(*x.readings, *y.readings);
}

array_descriptor& array_argument(std::int16_t index) {
    if (!has_storage(index)) report_error(error_invalid_subscript);
    return *descriptor_of(index);
}

array_descriptor& vector_argument(std::int16_t index) {
    array_descriptor& d = array_argument(index);
    if (d.dimension_count != 1) report_error(error_invalid_subscript);
    return d;
}

// Row-major: the last subscript varies fastest. The subscripts are the arguments from
// `position` on, one per dimension.
std::int32_t element_index(const array_descriptor& d, std::int16_t position) {
    std::int32_t e = 0;
    for (std::int16_t k = 0; k < d.dimension_count; ++k) {
        const std::int16_t s = get_int(argument_symbol(static_cast<std::int16_t>(position + k)));
        const std::int16_t extent = d.extents[k];
        if (s < 0 || s >= extent) report_error(error_invalid_subscript);
        e = s + extent * e;
    }
    return e;
}

// The element named by the array at `position` and the subscripts after it, which must be
// the last arguments.
std::int32_t subscripted_element(std::int16_t position, std::int16_t end, array_descriptor*& d) {
    if (position >= end) report_error(error_invalid_subscript);
    const std::int16_t array = argument_symbol(position);
    d = &array_argument(array);
    if (end - position - 1 != d->dimension_count) report_error(error_invalid_subscript);
    return element_index(*d, static_cast<std::int16_t>(position + 1));
}

place element_place(array_descriptor& d, std::int32_t e) {
    value_cell& cell = d.cells[e];
    return {&cell.text, &cell.capacity, &cell.length, &cell.readings};
}

void release_element(array_descriptor& d, std::int32_t e) {
    value_cell& cell = d.cells[e];
    if (cell.text != nullptr) release_memory(cell.text);
    cell = value_cell{};
}

// A swap place starting at `position`: a plain variable, or an array followed by one
// subscript per dimension. Returns the position after it.
std::int16_t read_place(std::int16_t position, std::int16_t end, place& out) {
    if (position >= end) report_error(error_invalid_subscript);
    const std::int16_t index = argument_symbol(position);
    if (index == 0) report_error(error_invalid_subscript);
    symbol& s = symbol_at(index);
    if ((s.state & state_array) == 0) {
        // A constant's value is its name; moving it into a variable would let the name
        // be released as a value buffer.
        if ((s.kind & kind_constant_bit) != 0) report_error(error_assignment_to_constant);
        // A variable's text is written and its readings dropped before it moves; an
        // element's readings go with its text.
        detach_readings(index);
        out = {&s.value, &s.value_capacity, &s.value_length, &s.readings};
        return static_cast<std::int16_t>(position + 1);
    }
    array_descriptor& d = array_argument(index);
    if (end - position - 1 < d.dimension_count) report_error(error_invalid_subscript);
    out = element_place(d, element_index(d, static_cast<std::int16_t>(position + 1)));
    return static_cast<std::int16_t>(position + 1 + d.dimension_count);
}

}  // namespace

void data_items_init(std::int16_t capacity) {
    if (engine.data.items != nullptr) release_memory(engine.data.items);
    engine.data.items = nullptr;
    engine.data.capacity = std::max<std::int16_t>(capacity, 0);
    if (engine.data.capacity > 0)
        engine.data.items =
            alloc_array<std::int16_t>(static_cast<std::size_t>(engine.data.capacity));
    data_empty();
}

void data_append(std::int16_t symbol_index) {
    if (engine.data.last + 1 >= engine.data.capacity) report_error(error_too_many_data_items);
    ++engine.data.last;
    engine.data.items[engine.data.last] = symbol_index;
}

void builtin_dim(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)result;
    // At least the array and one extent; the argument stack holds at most 40 entries.
    if (end - first < 2) report_error(error_syntax);
    const std::int16_t array = argument_symbol(first);
    if (array < first_user_symbol || symbol_at(array).value != nullptr)
        report_error(error_duplicate_definition);
    const auto dimensions = static_cast<std::int16_t>(end - first - 1);
    std::array<std::int16_t, 40> extents{};
    std::int32_t elements = 1;
    for (std::int16_t k = 0; k < dimensions; ++k) {
        // The size 32767 has no 16-bit extent; it wraps below 1 like a negative size.
        const auto x = static_cast<std::int16_t>(
            get_int(argument_symbol(static_cast<std::int16_t>(first + 1 + k))) + 1);
        if (x < 1) report_error(error_invalid_subscript);
        extents[static_cast<std::size_t>(k)] = x;
        elements *= x;
        // The element count is a 16-bit number: a product past it cannot be indexed.
        if (elements > std::numeric_limits<std::int16_t>::max())
            report_error(error_invalid_subscript);
    }
    auto* d = alloc_array<array_descriptor>(1);
    d->dimension_count = dimensions;
    d->element_count = static_cast<std::int16_t>(elements);
    d->extents = alloc_array<std::int16_t>(static_cast<std::size_t>(dimensions));
    std::copy_n(extents.begin(), dimensions, d->extents);
    d->cells = alloc_array<value_cell>(static_cast<std::size_t>(elements));
    std::fill_n(d->cells, elements, value_cell{});
    symbol& s = symbol_at(array);
    s.value = reinterpret_cast<char*>(d);
    s.value_capacity = 0;
    s.state = static_cast<std::uint8_t>(s.state | state_array);
}

void builtin_erase(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)result;
    for (std::int16_t i = first; i < end; ++i) {
        const std::int16_t array = argument_symbol(i);
        if (!has_storage(array)) report_error(error_invalid_subscript);
        release_array_storage(array);
    }
}

void builtin_load(std::int16_t first, std::int16_t end, std::int16_t result) {
    array_descriptor* d = nullptr;
    const std::int32_t e = subscripted_element(first, end, d);
    if (d->cells[e].text == nullptr) report_error(error_uninitialized);
    load_cell(result, d->cells[e]);
}

void builtin_store(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)result;
    if (end - first < 1) report_error(error_invalid_subscript);
    const std::int16_t value = argument_symbol(first);
    require_value(value);
    array_descriptor* d = nullptr;
    const std::int32_t e = subscripted_element(static_cast<std::int16_t>(first + 1), end, d);
    store_cell(d->cells[e], value);
}

void builtin_swap(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)result;
    place one{}, two{};
    const std::int16_t second = read_place(first, end, one);
    if (read_place(second, end, two) != end) report_error(error_invalid_subscript);
    exchange(one, two);
}

void builtin_shift(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)result;
    require_arguments(first, end, 2);
    array_descriptor& d = vector_argument(argument_symbol(first));
    const std::int32_t c = d.element_count;
    const std::int32_t k = get_int(argument_symbol(static_cast<std::int16_t>(first + 1)));
    if (k == 0) return;
    const std::int32_t m = k > 0 ? k : -k;
    if (m >= c) {
        for (std::int32_t e = 0; e < c; ++e) release_element(d, e);
        return;
    }
    if (k > 0) {
        for (std::int32_t e = c - m; e < c; ++e) release_element(d, e);
        for (std::int32_t e = c - 1; e >= m; --e)
            exchange(element_place(d, e), element_place(d, e - m));
    } else {
        for (std::int32_t e = 0; e < m; ++e) release_element(d, e);
        for (std::int32_t e = 0; e < c - m; ++e)
            exchange(element_place(d, e), element_place(d, e + m));
    }
}

void builtin_sort(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)result;
    const auto count = end - first;
    if (count != 1 && count != 2) report_error(error_syntax);
    array_descriptor& d = vector_argument(argument_symbol(first));
    const std::int16_t direction =
        count == 2 ? get_int(argument_symbol(static_cast<std::int16_t>(first + 1)))
                   : std::int16_t{1};
    const std::int32_t c = d.element_count;
    // Every text is compared, so each is written now.
    std::vector<const char*> texts(static_cast<std::size_t>(c));
    for (std::int32_t e = 0; e < c; ++e)
        if ((texts[static_cast<std::size_t>(e)] = cell_text(d.cells[e])) == nullptr)
            report_error(error_uninitialized);
    if (direction == 0) return;
    const auto out_of_order = [direction](const char* x, const char* y) {
        const int r = compare_values(x, y);
        return (r < 0 && direction < 0) || (r > 0 && direction > 0);
    };
    // All numbers, or no number at all: the comparison is a total order, and a stable sort
    // gives exactly the order of the bubble sort below, in n log n steps.
    std::int32_t numbers = 0;
    for (std::int32_t e = 0; e < c; ++e) {
        double ignored = 0.0;
        if (numeric_text(texts[static_cast<std::size_t>(e)], ignored)) ++numbers;
    }
    if (numbers == 0 || numbers == c) {
        std::vector<value_cell> cells(d.cells, d.cells + c);
        std::stable_sort(cells.begin(), cells.end(), [&](const value_cell& x, const value_cell& y) {
            return out_of_order(y.text, x.text);
        });
        std::copy(cells.begin(), cells.end(), d.cells);
        return;
    }
    // Numbers mixed with texts compare neither way consistently, and only the passes of a
    // bubble sort give their order; it moves only pointers and keeps equal elements in
    // their order. A long one can be broken off.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        break_check();
        for (std::int32_t i = 1; i < c; ++i) {
            if (out_of_order(d.cells[i - 1].text, d.cells[i].text)) {
                exchange(element_place(d, i - 1), element_place(d, i));
                exchanged = true;
            }
        }
    }
}

void builtin_read(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)first;
    (void)end;
    if (engine.data.read_position >= engine.data.last) report_error(error_out_of_data);
    ++engine.data.read_position;
    set_text(result, get_text(engine.data.items[engine.data.read_position]));
}

void builtin_restore(std::int16_t first, std::int16_t end, std::int16_t result) {
    (void)first;
    (void)end;
    (void)result;
    data_rewind();
}

}  // namespace morvenix
