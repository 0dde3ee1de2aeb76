#pragma once
// Standalone executables: link writes one; standalone_start runs the program it carries.
#include <cstdio>

namespace morvenix {

struct token;
void command_link(token& t);
std::FILE* open_own_executable();
// Returns only when this executable carries no program.
void standalone_start();

}  // namespace morvenix
