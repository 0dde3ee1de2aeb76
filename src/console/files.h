#pragma once
// Closing the numbered files of BASIC programs (console.files).
#include <array>
#include <cstdint>
#include <cstdio>

#include "console/state.h"

namespace morvenix {

// Every open slot closed; error 29 when the data of any of them did not all land.
void close_all_files();
// The same without raising, for the end of the process: false when data was lost.
bool close_every_file();

}  // namespace morvenix
