// The string built-ins. Positions and counts that fall outside the text give the empty
// text (or 0), never an error: programs probe with them freely.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "base/errors.h"
#include "base/symbol_table.h"
#include "engine/builtins.h"
#include "engine/instructions.h"
#include "engine/value_rules.h"

namespace morvenix {

namespace {

const char* text_argument(std::int16_t position) {
    return get_text(argument_symbol(position));
}
std::string_view text_view_argument(std::int16_t position) {
    return get_text_view(argument_symbol(position));
}
std::int16_t int_argument(std::int16_t position) {
    return get_int(argument_symbol(position));
}

void store_part(std::int16_t result, const char* text, std::int64_t length) {
    const text_piece piece[] = {{text, static_cast<std::size_t>(length)}};
    store_pieces(result, piece);
}

void store_empty(std::int16_t result) {
    store_part(result, "", 0);
}

// Whether text lies in the result symbol's buffer, which a result built in place would
// overwrite while it is still being read.
bool inside_result(std::int16_t result, const char* text) {
    if (result == 0) return false;
    const symbol& s = symbol_at(result);
    if (s.value == nullptr) return false;
    const std::less<const char*> before;
    return !before(text, s.value) && before(text, s.value + s.value_capacity);
}

std::int32_t buffer_size(std::size_t length) {
    if (length >= static_cast<std::size_t>(INT32_MAX)) allocation_failure(length + 1);
    return static_cast<std::int32_t>(length + 1);
}

// The shared validity test of strins and strovr: both need a text, something to put in,
// and a position on an existing character.
bool splice_position_valid(std::int64_t text_length, std::int64_t piece_length, std::int16_t p) {
    return text_length != 0 && piece_length != 0 && p >= 1 && p <= text_length;
}

}  // namespace

void builtin_asc(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    // Bytes read as signed 8-bit numbers: 130 gives -126, the empty text gives 0.
    set_int(result, static_cast<std::int8_t>(text_argument(first)[0]));
}

void builtin_cat(std::int16_t first, std::int16_t end, std::int16_t result) {
    // Only the first count pieces are filled and read.
    std::array<text_piece, argument_stack_state{}.argument_stack.size()> pieces;
    std::size_t count = 0;
    for (std::int16_t i = first; i < end && count < pieces.size(); ++i, ++count) {
        const std::string_view text = text_view_argument(i);
        pieces[count] = {text.data(), text.size()};
    }
    store_pieces(result, std::span<const text_piece>(pieces.data(), count));
}

void builtin_chr(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    // A text cannot hold a zero byte, so a code whose low byte is 0 gives the empty text.
    const char text[2] = {
        static_cast<char>(static_cast<std::uint8_t>(based_reading(argument_symbol(first)))), '\0'};
    store_part(result, text, text[0] == '\0' ? 0 : 1);
}

void builtin_copy(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 2);
    const std::string_view text_view = text_view_argument(first);
    const char* text = text_view.data();
    const std::int16_t times = int_argument(static_cast<std::int16_t>(first + 1));
    const std::size_t length = text_view.size();
    if (times <= 0 || length == 0) return store_empty(result);
    // At most 32767 copies of a text below 2 GiB: the product fits 64 bits and is checked
    // against the 32-bit capacity before anything is allocated.
    const std::size_t total = length * static_cast<std::size_t>(times);
    const std::int32_t size = buffer_size(total);
    if (result == 0) return;
    std::string kept;
    if (inside_result(result, text)) {
        kept.assign(text, length);
        text = kept.c_str();
    }
    char* out = value_buffer(result, size);
    std::memcpy(out, text, length);
    for (std::size_t filled = length; filled < total;) {
        const std::size_t step = std::min(filled, total - filled);
        std::memcpy(out + filled, out, step);
        filled += step;
    }
    out[total] = '\0';
    value_written(result, total);
}

// A negative offset is taken as 0: the search starts at the first character, since no
// position lies before it.
void builtin_instr(std::int16_t first, std::int16_t end, std::int16_t result) {
    const int count = end - first;
    if (count != 2 && count != 3) report_error(error_syntax);
    std::int64_t offset = 0;
    std::int16_t next = first;
    if (count == 3) {
        offset = std::max<std::int16_t>(int_argument(first), 0);
        ++next;
    }
    const std::string_view text_view = text_view_argument(next);
    const char* text = text_view.data();
    const std::string_view pattern_view = text_view_argument(static_cast<std::int16_t>(next + 1));
    const char* pattern = pattern_view.data();
    const std::int64_t text_length = static_cast<std::int64_t>(text_view.size());
    const std::int64_t pattern_length = static_cast<std::int64_t>(pattern_view.size());
    std::int64_t found = 0;
    if (pattern_length == 0) {
        if (offset <= text_length + 1) found = offset + 1;
    } else {
        for (std::int64_t i = offset; i + pattern_length <= text_length; ++i) {
            if (std::memcmp(text + i, pattern, static_cast<std::size_t>(pattern_length)) == 0) {
                found = i + 1;
                break;
            }
        }
    }
    // Positions are written as long texts: a text built by copy may pass 32767 characters.
    set_long(result, static_cast<std::int32_t>(found));
}

void builtin_left(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 2);
    const std::string_view text_view = text_view_argument(first);
    const char* text = text_view.data();
    const std::int16_t n = int_argument(static_cast<std::int16_t>(first + 1));
    const std::int64_t length = static_cast<std::int64_t>(text_view.size());
    if (n <= 0) return store_empty(result);
    store_part(result, text, std::min<std::int64_t>(n, length));
}

void builtin_right(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 2);
    const std::string_view text_view = text_view_argument(first);
    const char* text = text_view.data();
    const std::int16_t n = int_argument(static_cast<std::int16_t>(first + 1));
    const std::int64_t length = static_cast<std::int64_t>(text_view.size());
    if (n <= 0) return store_empty(result);
    const std::int64_t kept = std::min<std::int64_t>(n, length);
    store_part(result, text + (length - kept), kept);
}

void builtin_len(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    set_long(result, static_cast<std::int32_t>(
                         static_cast<std::int64_t>(text_view_argument(first).size())));
}

void builtin_mid(std::int16_t first, std::int16_t end, std::int16_t result) {
    const int count = end - first;
    if (count != 2 && count != 3) report_error(error_syntax);
    const std::string_view text_view = text_view_argument(first);
    const char* text = text_view.data();
    const std::int16_t p = int_argument(static_cast<std::int16_t>(first + 1));
    const std::int64_t length = static_cast<std::int64_t>(text_view.size());
    // A position off the text decides before the count is read.
    if (p < 1 || p > length) return store_empty(result);
    const std::int64_t rest = length - p + 1;
    std::int64_t n = rest;
    if (count == 3)
        n = std::min<std::int64_t>(int_argument(static_cast<std::int16_t>(first + 2)), rest);
    if (n <= 0) return store_empty(result);
    store_part(result, text + (p - 1), n);
}

void builtin_space(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    const std::int16_t n = int_argument(first);
    if (n <= 0) return store_empty(result);
    if (result == 0) return;
    const auto length = static_cast<std::size_t>(n);
    char* out = value_buffer(result, buffer_size(length));
    std::memset(out, ' ', length);
    out[length] = '\0';
    value_written(result, length);
}

// Inserting needs an existing character at the position: appending after the last one
// (position length + 1) gives the empty text, as does an empty text or insert.
void builtin_strins(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 3);
    const std::string_view text_view = text_view_argument(first);
    const char* text = text_view.data();
    const std::int16_t p = int_argument(static_cast<std::int16_t>(first + 1));
    const std::string_view insert_view = text_view_argument(static_cast<std::int16_t>(first + 2));
    const char* insert = insert_view.data();
    const std::int64_t length = static_cast<std::int64_t>(text_view.size());
    const std::int64_t insert_length = static_cast<std::int64_t>(insert_view.size());
    if (!splice_position_valid(length, insert_length, p)) return store_empty(result);
    const auto head = static_cast<std::size_t>(p - 1);
    const text_piece pieces[] = {
        {text, head},
        {insert, static_cast<std::size_t>(insert_length)},
        {text + head, static_cast<std::size_t>(length) - head},
    };
    store_pieces(result, pieces);
}

// The overlay replaces as many characters as it has and may run past the end of the text.
void builtin_strovr(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 3);
    const std::string_view text_view = text_view_argument(first);
    const char* text = text_view.data();
    const std::int16_t p = int_argument(static_cast<std::int16_t>(first + 1));
    const std::string_view overlay_view = text_view_argument(static_cast<std::int16_t>(first + 2));
    const char* overlay = overlay_view.data();
    const std::int64_t length = static_cast<std::int64_t>(text_view.size());
    const std::int64_t overlay_length = static_cast<std::int64_t>(overlay_view.size());
    if (!splice_position_valid(length, overlay_length, p)) return store_empty(result);
    const std::int64_t covered = (p - 1) + overlay_length;
    const std::int64_t tail = std::max<std::int64_t>(length - covered, 0);
    const text_piece pieces[] = {
        {text, static_cast<std::size_t>(p - 1)},
        {overlay, static_cast<std::size_t>(overlay_length)},
        {text + (length - tail), static_cast<std::size_t>(tail)},
    };
    store_pieces(result, pieces);
}

}  // namespace morvenix
