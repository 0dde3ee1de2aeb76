#pragma once
// The graphics server interface seen from the rest of the interpreter.

namespace morvenix {

// Sends the shut-down request (mode default) when a server is loaded; nothing otherwise.
void graph_shutdown();

}  // namespace morvenix
