// The compiler's one record.
#include "compiler/state.h"

namespace morvenix {

compiler_state compiler;

}  // namespace morvenix
