// PARSE, the built-in that reads one field of a text with the lexer's field scanner.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/calls.h"
#include "base/errors.h"
#include "base/symbol_table.h"
#include "compiler/lexer.h"

namespace morvenix {

// parse(variable [, quotes [, kept quotes [, blanks [, delimiters [, singles]]]]]): the
// next field of the variable's text; the variable keeps what follows it.
void builtin_parse(std::int16_t first, std::int16_t end, std::int16_t result) {
    const int count = end - first;
    if (count < 1 || count > 6) report_error(error_syntax);
    const std::int16_t variable = argument_symbol(first);
    std::array<std::string, 6> kept;
    std::array<const char*, 6> texts = {get_text(variable), "\"'", "", " \t", ",", ""};
    bool result_is_argument = false;
    for (int i = 0; i < count; ++i) {
        const auto position = static_cast<std::int16_t>(first + i);
        if (i > 0) texts[static_cast<std::size_t>(i)] = get_text(argument_symbol(position));
        if (argument_symbol(position) == result) result_is_argument = true;
    }
    // The field is written into the result while the texts are read; when the result is
    // one of the arguments, they are read from copies instead.
    if (result_is_argument) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            kept[i] = texts[i];
            texts[i] = kept[i].c_str();
        }
    }
    const std::size_t length = std::strlen(texts[0]);
    // Any field fits in length + 1 bytes.
    if (length >= static_cast<std::size_t>(INT32_MAX)) allocation_failure(length + 1);
    const auto size = static_cast<std::int32_t>(length + 1);
    token t;
    start_token(t, texts[0]);
    if (result == 0 || result_is_argument) {
        std::string field(static_cast<std::size_t>(size), '\0');
        field_scanner(t, field.data(), size, texts[1], texts[2], texts[3], texts[4], texts[5]);
        set_text(result, field.c_str());
    } else {
        char* out = value_buffer(result, size);
        field_scanner(t, out, size, texts[1], texts[2], texts[3], texts[4], texts[5]);
        value_written(result, std::strlen(out));
    }
    set_text(variable, t.next_char);
}

}  // namespace morvenix
