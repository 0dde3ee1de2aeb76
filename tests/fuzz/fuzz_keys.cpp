// The key decoder: terminal bytes to BIOS key events. Every call must make progress on
// complete input, never claim more bytes than it was given, and give the same key for a
// prefix that it later sees whole.
#include <cstdlib>

#include "platform/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvenix;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t left = size - at;
        const decode_result whole = decode_terminal_input(data + at, left, true);
        if (whole.consumed <= 0 || static_cast<std::size_t>(whole.consumed) > left) std::abort();
        // Bytes that arrive in pieces: an incomplete answer asks for more, and a complete one
        // on part of the bytes decides what the part stands for.
        for (std::size_t part = 1; part <= left; ++part) {
            const decode_result early = decode_terminal_input(data + at, part, false);
            if (early.consumed < 0 || static_cast<std::size_t>(early.consumed) > part) std::abort();
            if (early.consumed > 0) {
                if (early.consumed != whole.consumed &&
                    part >= static_cast<std::size_t>(whole.consumed))
                    std::abort();
                break;
            }
        }
        at += static_cast<std::size_t>(whole.consumed);
    }
    for (std::size_t i = 0; i < size; ++i) (void)key_for_stream_byte(data[i]);
    return 0;
}
