// The console's one record, and its reset.
#include "console/state.h"

#include "console/files.h"

namespace morvenix {

console_state console;

void console_reset() {
    close_every_file();
    console.screen = screen_state{};
}

}  // namespace morvenix
