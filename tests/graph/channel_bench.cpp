// The cost of one graphics call through the channel: the server started as the interpreter
// starts it, then a loop of calls timed as a whole. Reports; asserts nothing about time.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "graph_client.h"

int main(int argc, char** argv) {
    using namespace morvenix;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    graph_client c;
    if (!c.start(argc > 1 ? argv[1] : GRAPH_SERVER) || !c.loaded() || c.call(10, {19}) != 0) {
        std::fprintf(stderr, "channel_bench: the server did not start\n");
        return 1;
    }
    auto timed = [&](const char* what, int count, auto one) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            if (one(i) != 0) std::exit(1);
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        std::printf("%-8s %7d calls  %8.3f us per call\n", what, count, took.count() / count);
    };
    timed("pixel", 100000, [&](int i) { return c.call(12, {i % 320, (i / 320) % 200}); });
    timed("lineto", 10000, [&](int i) { return c.call(7, {(i * 7) % 320, (i * 13) % 200}); });
    timed("config", 100000, [&](int) { return c.call(4, {}); });
    return 0;
}
