#pragma once
// Built-ins of the console, files and devices: screen and window, console lines, files, named
// constants and hardware, and graphics. Their handlers are declared with the list of built-ins.
#include "base/builtin_names.h"
