// The shell's one record.
#include "shell/state.h"

namespace morvenix {

shell_state shell;

}  // namespace morvenix
