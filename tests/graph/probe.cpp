// A scriptable stand-in for the interpreter: starts graph.dll, then reads lines from its
// standard input and answers each on standard output.
//   c CODE WORD...   one call            -> "e ERROR R0 R1 R2 R3 R4"
//   w MS             wait for one event  -> "key MAKE SHIFT", "closed" or "none"
//   m                the server's mode   -> "mode N"
// The end of the input hangs up, which ends the server.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "graph_client.h"

int main(int argc, char** argv) {
    using namespace morvenix;
    if (argc < 2) return 2;
    graph_client c;
    if (!c.start(argv[1]) || !c.loaded()) {
        std::printf("not started\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("started\n");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "c") {
            int code = 0, v = 0;
            in >> code;
            std::vector<int> words;
            while (in >> v) words.push_back(v);
            std::array<int, 5> r{};
            int error = 0;
            // The block takes up to 12 argument words; the client writes them one by one.
            switch (words.size()) {
                case 0:
                    error = c.call(code, {}, &r);
                    break;
                case 1:
                    error = c.call(code, {words[0]}, &r);
                    break;
                case 2:
                    error = c.call(code, {words[0], words[1]}, &r);
                    break;
                case 3:
                    error = c.call(code, {words[0], words[1], words[2]}, &r);
                    break;
                case 4:
                    error = c.call(code, {words[0], words[1], words[2], words[3]}, &r);
                    break;
                default:
                    error = c.call(code, {words[0], words[1], words[2], words[3], words[4]}, &r);
                    break;
            }
            std::printf("e %d %d %d %d %d %d\n", error, r[0], r[1], r[2], r[3], r[4]);
        } else if (what == "w") {
            int ms = 0;
            in >> ms;
            far_channel::event_message e;
            if (!c.next_event(e, ms))
                std::printf("none\n");
            else if (e.kind == far_channel::event_kind::window_closed)
                std::printf("closed\n");
            else
                std::printf("key %d %d\n", e.make, e.shift);
        } else if (what == "m") {
            std::printf("mode %d\n", c.page->mode.load());
        }
    }
    return 0;
}
