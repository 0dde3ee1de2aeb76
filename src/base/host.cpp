// The plain host that stands in until the shell installs its own, and the installing.
#include "base/host.h"

#include <array>
#include <cstdio>

#include "base/builtin_names.h"
#include "base/errors.h"

namespace morvenix {

namespace {

void raise_internal_error(std::int16_t, std::int16_t, std::int16_t) {
    report_error(error_internal);
}

constexpr auto plain_builtins = [] {
    std::array<builtin_entry, builtin_count> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {builtin_names[i].name, raise_internal_error};
    return rows;
}();

// Not constexpr: the platform's part is the platform's own plain host.
const host plain = {
    .machine = plain_platform_host(),
    .write = [](const char* text) { std::fputs(text, stdout); },
    .current_line = [] { return std::int16_t{-1}; },
    .divert_error = [](std::int16_t) {},
    .abandon_compile = [] {},
    .unwind_after_error = [] {},
    .builtins = plain_builtins.data(),
    .run_command = [](token&, std::int16_t) { report_error(error_syntax); },
    .clear = [] {},
    .program_running = [] { return false; },
    .echo_typing = [] { return true; },
    .console_session = [] {},
    .session_ending = [](int) {},
};

}  // namespace

const host* installed_host = &plain;

void install_host(const host& h) {
    installed_host = &h;
    install_platform_host(h.machine);
}

const host& plain_host() {
    return plain;
}

}  // namespace morvenix
