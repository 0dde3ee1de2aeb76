#pragma once
// Start-up: the options read into the settings, the tables brought up, and the entry point.
#include <cstddef>

#include "base/settings.h"

namespace morvenix {

// Appends the extension when the last path component ('/' or '\' separated) has no '.'.
// Never writes past `capacity` bytes (an over-long name keeps what fits).
void add_default_extension(char* name, std::size_t capacity, const char* extension);
// Hands each layer what it asks of the layers above: the built-ins' handlers, where error
// messages go and what an error unwinds, the end of input, and the commands.
void connect_layers();
// Connects the layers, then brings up the screen and the three tables with the current settings.
void initialise_tables();
void load_file_argument(const char* name);
// The interpreter as start-up leaves it before the banner, built afresh in this process:
// program, values, files and the machine. For harnesses that run one session after another.
void interpreter_reset();
// The whole life of the interpreter; returns the exit status.
int interpreter_main(int argc, char** argv);

}  // namespace morvenix
