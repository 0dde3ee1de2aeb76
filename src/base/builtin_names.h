#pragma once
// The names of the 120 built-ins, sorted: a name's row is the number that call instructions
// carry, and every place that calls a built-in names its row by builtin_row("name").
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace morvenix {

struct builtin_word {
    const char* name;
};

constexpr std::int16_t builtin_count = 120;

inline constexpr std::array<builtin_word, builtin_count> builtin_names = {{
    {"abs"},
    {"access"},
    {"argc"},
    {"argv"},
    {"asc"},
    {"atn"},
    {"background"},
    {"beep"},
    {"blank"},
    {"border"},
    {"box"},
    {"cat"},
    {"chain"},
    {"chr"},
    {"cint"},
    {"circle"},
    {"clip"},
    {"close"},
    {"cls"},
    {"color"},
    {"column"},
    {"config"},
    {"cont"},
    {"copy"},
    {"cos"},
    {"csrbottom"},
    {"csroff"},
    {"csron"},
    {"csrtop"},
    {"date"},
    {"dec"},
    {"dim"},
    {"display"},
    {"draw"},
    {"environ"},
    {"eof"},
    {"erase"},
    {"erh"},
    {"erl"},
    {"erm"},
    {"err"},
    {"error"},
    {"execute"},
    {"exp"},
    {"fill"},
    {"finput"},
    {"fix"},
    {"foreground"},
    {"fprint"},
    {"fre"},
    {"get"},
    {"getkey"},
    {"getscreen"},
    {"hex"},
    {"init"},
    {"inkey"},
    {"inp"},
    {"input"},
    {"instr"},
    {"int"},
    {"intensity"},
    {"left"},
    {"len"},
    {"lineto"},
    {"load"},
    {"locate"},
    {"log"},
    {"lookup"},
    {"mapload"},
    {"mapsave"},
    {"mid"},
    {"mode"},
    {"moveto"},
    {"oct"},
    {"open"},
    {"out"},
    {"page"},
    {"parse"},
    {"peek"},
    {"pixel"},
    {"play"},
    {"poke"},
    {"print"},
    {"put"},
    {"randomize"},
    {"read"},
    {"refresh"},
    {"restore"},
    {"restorescreen"},
    {"resume"},
    {"right"},
    {"rnd"},
    {"row"},
    {"savescreen"},
    {"screen"},
    {"scroll"},
    {"sgn"},
    {"shell"},
    {"shift"},
    {"sin"},
    {"sort"},
    {"sound"},
    {"space"},
    {"sqr"},
    {"stop"},
    {"store"},
    {"strins"},
    {"strovr"},
    {"suspend"},
    {"swap"},
    {"tab"},
    {"tan"},
    {"time"},
    {"troff"},
    {"tron"},
    {"type"},
    {"winbottom"},
    {"winleft"},
    {"winright"},
    {"wintop"},
}};
// The lexer bisects the names.
static_assert(std::ranges::is_sorted(builtin_names, {}, [](const builtin_word& w) {
    return std::string_view(w.name);
}));

// The row of a built-in. An unknown name reaches the throw, which no constant evaluation
// may, so in a constant expression it fails to compile.
constexpr std::int16_t find_builtin_row(std::string_view name) {
    const auto at = std::ranges::lower_bound(builtin_names, name, {},
                                             [](const builtin_word& w) { return std::string_view(w.name); });
    if (at == builtin_names.end() || std::string_view(at->name) != name)
        throw "no built-in of that name";
    return static_cast<std::int16_t>(at - builtin_names.begin());
}
consteval std::int16_t builtin_row(std::string_view name) { return find_builtin_row(name); }

}  // namespace morvenix
