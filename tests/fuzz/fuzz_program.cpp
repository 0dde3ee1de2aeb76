// A program file read as a file argument is (numbered lines stored, others run at once),
// then run.
#include "fuzz_support.h"
#include "shell/command_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvenix;
    fuzzing::run_session(100, [&] {
        {
            const fuzzing::stream_handle program = fuzzing::open_until_deadline(data, size);
            process_file("fuzz.bas", program.get());
        }
        static const std::uint8_t run[] = "\nrun\n";
        const fuzzing::stream_handle command = fuzzing::open_until_deadline(run, sizeof run - 1);
        process_file("stdin", command.get());
    });
    return 0;
}
