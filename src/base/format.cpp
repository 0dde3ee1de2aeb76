// Formatting for the console's printf and the error messages.
#include "base/format.h"

#include <cstdio>
#include <string>

namespace morvenix {

void write_formatted(text_writer write, const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    char buffer[128];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        va_end(again);
        write(buffer);
        return;
    }
    // Rare long messages (a long file name, a long listed line) are formatted whole rather
    // than cut at the buffer's end.
    std::string whole(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    write(whole.c_str());
}

}  // namespace morvenix
