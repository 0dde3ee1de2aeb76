#pragma once
// The web page's front end: the machine runs in a Web Worker, which blocks (Atomics.wait)
// where the terminal polls; the page draws the screens the worker posts and puts the keys
// it is given where the worker looks for them. What the glue around the interpreter adds
// (the graphics picture, the page's requests) it hands over here.
#include <cstdint>

namespace morvenix {

struct web_hooks {
    // The graphics picture is shown if it changed since it last was (or whole when forced).
    void (*present)(bool force);
};
void install_web_hooks(const web_hooks& hooks);

// For the page's replies to the worker's own requests: waits up to timeout_ms until the
// page has signalled anything, with keys that come meanwhile kept for later.
void web_wait_signal(int timeout_ms);

}  // namespace morvenix
