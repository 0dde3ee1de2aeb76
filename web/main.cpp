// The interpreter in a web page's worker: started by web/worker.js once the stored files are
// in place, with the browser's few facilities given to the layers that ask for them.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/program_text.h"
#include "shell/startup.h"

namespace morvenix {
void web_graph_install();  // graph_web.cpp
}

namespace {
std::string listing;
}

// The program as `save` writes it, for the page's Share button.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_program_listing() {
    listing.clear();
    for (const morvenix::source_line* line = morvenix::base.program_text.first; line != nullptr;
         line = line->next) {
        if (line->number != 0) listing += std::to_string(line->number);
        if (line->text != nullptr) listing += line->text;
    }
    return listing.c_str();
}

int main(int argc, char** argv) {
    // A page has no environment of its own to show a program.
    while (environ != nullptr && environ[0] != nullptr) {
        const char* entry = environ[0];
        const char* equals = std::strchr(entry, '=');
        const std::string name(entry, equals != nullptr ? equals : entry + std::strlen(entry));
        if (unsetenv(name.c_str()) != 0) break;
    }
    // This C library starts with a mask that takes every permission away; 022 is a login's.
    umask(022);
    morvenix::web_graph_install();
    return morvenix::interpreter_main(argc, argv);
}
