// A web page starts no processes: there is no shell for the interpreter to stay resident
// over, and suspend reports that it cannot start one.
#include "resident/shell_host.h"

namespace morvenix {

bool run_shell_host() {
    return false;
}
void shell_host_pause() {}
void shell_host_resume() {}

}  // namespace morvenix
