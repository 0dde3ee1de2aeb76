#pragma once
// printf-style formatting into a small buffer on the stack, handed to a writer.
#include <cstdarg>

namespace morvenix {

using text_writer = void (*)(const char* text);
// A text longer than the buffer is formatted whole in a larger one, so it is neither cut nor
// written past the buffer. An encoding error writes nothing.
void write_formatted(text_writer write, const char* format, std::va_list args);

}  // namespace morvenix
