#pragma once
// renum: new evenly spaced numbers with goto, gosub and resume targets rewritten.
namespace morvenix {

struct token;
void command_renum(token& t);

}  // namespace morvenix
