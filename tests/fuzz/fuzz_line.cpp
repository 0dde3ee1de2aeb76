// One typed line through the command loop: classified, then stored or compiled and run.
#include "fuzz_support.h"
#include "shell/command_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvenix;
    const void* feed = std::memchr(data, '\n', size);
    const std::size_t length =
        feed != nullptr
            ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - data) + 1
            : size;
    fuzzing::run_session(50, [&] {
        const fuzzing::stream_handle line = fuzzing::open_until_deadline(data, length);
        process_file("fuzz", line.get());
    });
    return 0;
}
