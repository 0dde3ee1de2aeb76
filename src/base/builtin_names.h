#pragma once
// The built-ins, one row each: the name, and the number of arguments of its statement
// form (locate 5, 10), if it has one. The rows are sorted, a name's row is the number that
// call instructions carry, and every place that calls a built-in names its row by
// builtin_row("name"). Each built-in's handler is builtin_<name>, defined in the layer that
// owns it; the shell assembles the table of handlers from this list and the compiler the
// statement forms, so a new built-in is a row here and its code.
//
// A macro, because the handlers live in layers above this one: only the shell can see them
// all, and only the preprocessor can turn a name into the handler's name.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace morvenix {

// The statement form column of a built-in that is called only in expressions.
constexpr std::int16_t no_statement_form = -1;

// clang-format off
#define MORVENIX_BUILTINS(X) \
    X(abs,           no_statement_form) \
    X(access,        no_statement_form) \
    X(argc,          no_statement_form) \
    X(argv,          no_statement_form) \
    X(asc,           no_statement_form) \
    X(atn,           no_statement_form) \
    X(background,    1)                 \
    X(beep,          0)                 \
    X(blank,         0)                 \
    X(border,        0)                 \
    X(box,           5)                 \
    X(cat,           no_statement_form) \
    X(chain,         1)                 \
    X(chr,           no_statement_form) \
    X(cint,          no_statement_form) \
    X(circle,        5)                 \
    X(clip,          4)                 \
    X(close,         no_statement_form) \
    X(cls,           0)                 \
    X(color,         2)                 \
    X(column,        1)                 \
    X(config,        5)                 \
    X(cont,          0)                 \
    X(copy,          no_statement_form) \
    X(cos,           no_statement_form) \
    X(csrbottom,     1)                 \
    X(csroff,        0)                 \
    X(csron,         0)                 \
    X(csrtop,        1)                 \
    X(date,          no_statement_form) \
    X(dec,           no_statement_form) \
    X(dim,           no_statement_form) \
    X(display,       3)                 \
    X(draw,          1)                 \
    X(environ,       no_statement_form) \
    X(eof,           no_statement_form) \
    X(erase,         no_statement_form) \
    X(erh,           no_statement_form) \
    X(erl,           no_statement_form) \
    X(erm,           no_statement_form) \
    X(err,           no_statement_form) \
    X(error,         1)                 \
    X(execute,       1)                 \
    X(exp,           no_statement_form) \
    X(fill,          3)                 \
    X(finput,        no_statement_form) \
    X(fix,           no_statement_form) \
    X(foreground,    1)                 \
    X(fprint,        no_statement_form) \
    X(fre,           no_statement_form) \
    X(get,           4)                 \
    X(getkey,        no_statement_form) \
    X(getscreen,     no_statement_form) \
    X(hex,           no_statement_form) \
    X(init,          0)                 \
    X(inkey,         no_statement_form) \
    X(inp,           no_statement_form) \
    X(input,         no_statement_form) \
    X(instr,         no_statement_form) \
    X(int,           no_statement_form) \
    X(intensity,     1)                 \
    X(left,          no_statement_form) \
    X(len,           no_statement_form) \
    X(lineto,        2)                 \
    X(load,          no_statement_form) \
    X(locate,        2)                 \
    X(log,           no_statement_form) \
    X(lookup,        no_statement_form) \
    X(mapload,       1)                 \
    X(mapsave,       1)                 \
    X(mid,           no_statement_form) \
    X(mode,          1)                 \
    X(moveto,        2)                 \
    X(oct,           no_statement_form) \
    X(open,          no_statement_form) \
    X(out,           2)                 \
    X(page,          1)                 \
    X(parse,         no_statement_form) \
    X(peek,          no_statement_form) \
    X(pixel,         2)                 \
    X(play,          1)                 \
    X(poke,          3)                 \
    X(print,         no_statement_form) \
    X(put,           3)                 \
    X(randomize,     0)                 \
    X(read,          no_statement_form) \
    X(refresh,       0)                 \
    X(restore,       0)                 \
    X(restorescreen, 1)                 \
    X(resume,        no_statement_form) \
    X(right,         no_statement_form) \
    X(rnd,           no_statement_form) \
    X(row,           1)                 \
    X(savescreen,    1)                 \
    X(screen,        no_statement_form) \
    X(scroll,        1)                 \
    X(sgn,           no_statement_form) \
    X(shell,         1)                 \
    X(shift,         2)                 \
    X(sin,           no_statement_form) \
    X(sort,          2)                 \
    X(sound,         2)                 \
    X(space,         no_statement_form) \
    X(sqr,           no_statement_form) \
    X(stop,          0)                 \
    X(store,         no_statement_form) \
    X(strins,        no_statement_form) \
    X(strovr,        no_statement_form) \
    X(suspend,       no_statement_form) \
    X(swap,          no_statement_form) \
    X(tab,           no_statement_form) \
    X(tan,           no_statement_form) \
    X(time,          no_statement_form) \
    X(troff,         0)                 \
    X(tron,          0)                 \
    X(type,          1)                 \
    X(winbottom,     1)                 \
    X(winleft,       1)                 \
    X(winright,      1)                 \
    X(wintop,        1)
// clang-format on

struct builtin_word {
    const char* name;
    std::int16_t statement_arguments;  // or no_statement_form
};

#define MORVENIX_BUILTIN_WORD(name, statement_arguments) {#name, statement_arguments},
inline constexpr auto builtin_names =
    std::to_array<builtin_word>({MORVENIX_BUILTINS(MORVENIX_BUILTIN_WORD)});
#undef MORVENIX_BUILTIN_WORD

constexpr auto builtin_count = static_cast<std::int16_t>(builtin_names.size());

// The lexer bisects the names, and a name listed twice would give its second row no caller.
static_assert(std::adjacent_find(builtin_names.begin(), builtin_names.end(),
                                 [](const builtin_word& a, const builtin_word& b) {
                                     return std::string_view(a.name) >= std::string_view(b.name);
                                 }) == builtin_names.end(),
              "the built-ins are not in strictly ascending order of their names");

// The row of a built-in. An unknown name reaches the throw, which no constant evaluation
// may, so in a constant expression it fails to compile.
constexpr std::int16_t find_builtin_row(std::string_view name) {
    const auto at = std::lower_bound(
        builtin_names.begin(), builtin_names.end(), name,
        [](const builtin_word& w, std::string_view n) { return std::string_view(w.name) < n; });
    if (at == builtin_names.end() || std::string_view(at->name) != name)
        throw "no built-in of that name";
    return static_cast<std::int16_t>(at - builtin_names.begin());
}
consteval std::int16_t builtin_row(std::string_view name) {
    return find_builtin_row(name);
}

// The handlers, with the convention of builtin_handler.
#define MORVENIX_BUILTIN_DECLARATION(name, statement_arguments) \
    void builtin_##name(std::int16_t first, std::int16_t end, std::int16_t result);
MORVENIX_BUILTINS(MORVENIX_BUILTIN_DECLARATION)
#undef MORVENIX_BUILTIN_DECLARATION

}  // namespace morvenix
