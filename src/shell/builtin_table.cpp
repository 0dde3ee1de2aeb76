// The built-ins' handlers, assembled here, where every layer's handlers are visible, in
// the rows of builtin_names.
#include "shell/builtin_table.h"

namespace morvenix {

// Each row's handler is builtin_<name>, so a built-in listed without one does not link.
#define MORVENIX_BUILTIN_HANDLER(name, statement_arguments) {#name, builtin_##name},
constexpr auto builtin_rows =
    std::to_array<builtin_entry>({MORVENIX_BUILTINS(MORVENIX_BUILTIN_HANDLER)});
#undef MORVENIX_BUILTIN_HANDLER

const std::array<builtin_entry, builtin_count> builtin_table = builtin_rows;

}  // namespace morvenix
