/*
 * Hands the command line to the interpreter and returns its exit status.
 */
#include "shell/startup.h"

int main(int argc, char** argv) {
    return morvenix::interpreter_main(argc, argv);
}
