// The ways of going faster must not show: a program of the shapes users write, made from
// the input bytes, runs once with the fused sequences and the kept readings and once
// without, each in a fresh session, and every byte the two sessions write must be the same.
// A difference aborts with the program and the first line that differs. A run broken off
// by the deadline is not compared: where it stopped depends on the time.
//
// The programs only compute and print (no files, no processes, no input), so this target
// needs no sandbox. MORVENIX_FUZZ_SHOW=1 writes each program and its transcript to stderr.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/state.h"
#include "fuzz_support.h"
#include "platform/machine.h"
#include "shell/command_loop.h"

namespace {

using namespace morvenix;

// Choices read from the input. Once it is used up every choice is 0, the plainest one, so
// that any input, however short, ends in a finished program.
class choices {
public:
    choices(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // One input byte serves each choice, and a count of 0 or 1 takes none. The modulo keeps the
    // result below the count: byte 200 with a count of 52 gives 200 - 3 * 52 = 44. A count above
    // 256 would leave entries that no byte reaches. The order of the calls is the meaning of the
    // input, so adding, dropping or moving a pick changes the program made from a given input.
    unsigned pick(std::size_t count) {
        if (count <= 1 || m_at >= m_size) return 0;
        return static_cast<unsigned>(m_data[m_at++] % count);
    }
    // block stops on this, so the length of the program follows the length of the input instead of
    // being padded with plainest statements.
    bool used_up() const { return m_at >= m_size; }
    // One time in `out_of` (never once the input is used up).
    bool maybe(unsigned out_of) { return pick(out_of) == 1; }
    // Also takes a braced list written in the call. The reference then points into a temporary
    // array that lasts only to the end of the full expression, so the caller has to copy the entry
    // there, as the assignments to std::string do.
    template <class T, std::size_t N>
    const T& one_of(const T (&table)[N]) {
        return table[pick(N)];
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Number texts as users write them: small integers, decimals, exponents, the edges of the
// small-integer range, and texts that read back as other texts ("1.50", "0x1f", "017").
const char* const number_literals[] = {
    "0",     "1",          "2",     "3",       "5",    "7",      "10",    "100",   "0.1",
    "0.5",   "0.25",       "2.5",   "1.5",     "1.50", "1e-5",   "1e3",   "1.5e2", "12345678",
    "32767", "32768",      "65535", "3.14159", ".5",   "0x1f",   "017",   "1e+2",  "99999",
    "0.001", "2147483647", "1e10",  "123.456", "0.3",  "4096",   "255",   "16",    "1000000",
    "0.2",   "4",          "6",     "9",       "1e-3", "0.05",   "16384", "20000", "30000",
    "1024",  "-1",         "-0.5",  "-32768",  "-2.5", "-30000", "-16384"};

// Texts, many of which read as numbers or nearly so.
const char* const text_literals[] = {
    "",   "a",     "abc",   "Hello", "12",  "3.5", "-7",       "1e2",    "007", " 5", "5 ",
    "+3", "0x1f",  ".5",    "1.",    "0",   "-0",  "1.50",     "x y",    "ZZ",  "10", "9",
    "9a", "32767", "32768", "1e-5",  "0.1", "1,2", "Morvenix", "zz top", "A",   "b"};

// The variables that statements assign, swap and read into. The loop variables and the counter n
// have other names, so no statement in a loop body can change how often the loop runs or push its
// variable out of the range kept in loop_variable.
const char* const numeric_vars[] = {"a", "b", "c", "d", "x", "y", "w"};
const char* const text_vars[] = {"s$", "t$", "u$"};
const char* const relations[] = {"=", "<>", "<", "<=", ">", ">="};

// What one enclosing FOR loop lets the statements inside read.
struct loop_variable {
    // For a loop that counts down, low is its limit and high its start. A decimal loop has 0 in
    // both, and they are not read because whole is false.
    std::string name;
    bool whole;  // runs through integers only
    long low, high;
};

struct array_shape {
    const char* name;
    std::vector<int> sizes;  // the declared sizes: subscripts run from 0 to each
};

// A section of numbered lines: the main program, a subroutine, the error handler.
struct section {
    int first_number;
    std::vector<std::string> lines;
    int number_of(std::size_t index) const { return first_number + 10 * static_cast<int>(index); }
};

// Counted without the line number and the space in front of it. simple_line and for_loop replace a
// longer line by a short one.
constexpr std::size_t longest_line = 220;  // the line buffer holds 256 characters
constexpr int temporaries_per_line = 11;   // a statement may take 14
constexpr long work_limit = 2500;          // statements run, roughly, in one program
constexpr std::size_t main_lines_limit = 280;

// Writes one program from one stream of choices. Three budgets bound it: temporaries for a line,
// lines for a section and work for the whole run. Most writers ask a budget first and fall back on
// something plainer when it is spent, so the recursion ends and the program stays runnable. One
// object makes one program, since the sections and budgets are not cleared for a second make.
class program_maker {
public:
    explicit program_maker(choices& in) : m_in(in) {}

    // The order matters. Subscripts need the array sizes, so the arrays come first, and the main
    // program needs the cost of each subroutine before it may call one. The text then has its
    // sections in rising line numbers: main from 100, subroutines from 5000, the handler at 9000.
    std::string make() {
        const bool handler = m_in.pick(4) != 0;
        declare_arrays();
        make_subroutines();
        m_section = &m_main;
        prelude(handler);
        // Still holds the work of the subroutine written last. The main program's own count starts
        // here, and a call adds the callee's cost to it.
        m_work = 0;
        block(0, 1 + m_in.pick(12));
        dump();
        // Keeps the main program from running on into the subroutines, which follow it in the
        // text.
        m_main.lines.push_back("end");
        std::string text;
        append(text, m_main);
        for (const section& s : m_subroutines) append(text, s);
        if (handler) {
            // The handler prints the error and where it arose, so the two runs must also agree on
            // which errors occur and at which lines. After that the program goes on, and the
            // statements behind an error are compared too.
            text += "9000 print \"error \"; err(); \" \"; erm(); \" in \"; erl()\n";
            text += "9010 resume next\n";
        }
        return text;
    }

private:
    choices& m_in;
    section m_main{100, {}};
    // Sized in full before any is written, because m_section points into it and
    // callable_subroutine reads its size.
    std::vector<section> m_subroutines;
    std::vector<long> m_subroutine_cost;
    section* m_section = nullptr;
    std::vector<loop_variable> m_loops;
    // The places are fixed: 0 to 2 hold numbers and 3 holds texts. The expression writers, the
    // swaps and the prelude index by them.
    std::vector<array_shape> m_arrays;  // p, q, r, then z$
    long m_multiplier = 1;              // passes of the innermost place being written
    // An estimate for the section being written: each statement adds m_multiplier, and loops,
    // sorts and calls add more. Work counted for a statement that is later replaced by a shorter
    // one is not given back.
    long m_work = 0;
    int m_subroutine = -1;  // the subroutine being written, or -1 for the main program
    // A counted loop is open and the variable n is taken.
    bool m_counted_loop = false;
    int m_temporaries = 0;  // left for the line being written

    static void append(std::string& text, const section& s) {
        for (std::size_t i = 0; i < s.lines.size(); ++i)
            text += std::to_string(s.number_of(i)) + " " + s.lines[i] + "\n";
    }

    // The index returned lets a caller append a jump target later, once the target line exists. An
    // index stays good when the vector grows, where a reference to the line would not.
    std::size_t emit(std::string line) {
        m_section->lines.push_back(std::move(line));
        return m_section->lines.size() - 1;
    }
    // The test is strict: with 273 lines in the main program a request for 6 passes (279 < 280),
    // with 274 it fails. Lines that close a construct, such as NEXT or RETURN, are emitted without
    // asking, so the opener asks for them ahead. The 25 for a subroutine keeps it within the 30
    // numbers, 300 apart in tens, before the next one.
    bool room_for_lines(std::size_t more) const {
        const std::size_t limit = m_section == &m_main ? main_lines_limit : 25;
        return m_section->lines.size() + more < limit;
    }
    // All or nothing: when too few are left nothing is taken. Callers that ignore the result have
    // mostly checked m_temporaries just before.
    bool take(int temporaries = 1) {
        if (m_temporaries < temporaries) return false;
        m_temporaries -= temporaries;
        return true;
    }
    void start_line() { m_temporaries = temporaries_per_line; }

    // --- expressions ---

    std::string number_literal() {
        const std::string text = m_in.one_of(number_literals);
        // A minus sign is an operation and costs a temporary. With none left the sign is dropped,
        // so "-2.5" becomes "2.5".
        if (text[0] == '-' && !take()) return text.substr(1);
        return text;
    }

    // `stored`: the subscript of an element stored into, which must hold no "=": the
    // assignment takes the first one for its own.
    std::string subscript(int size, bool stored) {
        // Nine choices for a stored element leave out the last case, a free expression, which
        // could contain a comparison and with it an "=".
        switch (m_in.pick(stored ? 9 : 10)) {
            case 0:
            case 1:
            case 2:
            case 3:
                return std::to_string(m_in.pick(static_cast<unsigned>(size) + 1));
            case 4:
            case 5:
            case 6:
            case 7:
                // Innermost loop first, whole loops only. For size 5, a loop from 0 to 4 gives
                // "i", one from 0 to 8 gives "(i mod 6)" and one from -1 to 8 gives "(abs(i) mod
                // 6)", all within 0 to 5. The abs is there because a negative variable could leave
                // a negative remainder. If the temporaries run out on the way, a constant in range
                // is used instead.
                for (auto loop = m_loops.rbegin(); loop != m_loops.rend(); ++loop) {
                    if (!loop->whole) continue;
                    if (loop->low >= 0 && loop->high <= size) return loop->name;
                    if (!take()) break;
                    if (loop->low >= 0)
                        return "(" + loop->name + " mod " + std::to_string(size + 1) + ")";
                    if (!take()) break;
                    return "(abs(" + loop->name + ") mod " + std::to_string(size + 1) + ")";
                }
                return std::to_string(m_in.pick(static_cast<unsigned>(size) + 1));
            case 8:
                // Now and then out of range, or whatever a computation gives.
                return m_in.maybe(2) ? "-1" : std::to_string(size + 1);
            default:
                return number(1, false);
        }
    }

    std::string element(const array_shape& a, bool stored = false) {
        std::string text = std::string(a.name) + "(";
        for (std::size_t k = 0; k < a.sizes.size(); ++k) {
            if (k > 0) text += ", ";
            text += subscript(a.sizes[k], stored);
        }
        return text + ")";
    }

    // With `text_ok` false there is one choice fewer and the last case, a text variable, cannot
    // come up.
    std::string number_leaf(bool text_ok) {
        switch (m_in.pick(text_ok ? 7 : 6)) {
            case 0:
            case 1:
                return m_in.one_of(numeric_vars);
            case 2:
                if (!m_loops.empty()) return m_loops[m_in.pick(m_loops.size())].name;
                return m_in.one_of(numeric_vars);
            case 3:
            case 4:
                return number_literal();
            case 5:
                // Only the three number arrays; the fourth, z$, would bring a text in.
                if (take()) return element(m_arrays[m_in.pick(3)]);
                return m_in.one_of(numeric_vars);
            default:
                // A text read as a number: 0 when it is not one.
                return m_in.one_of(text_vars);
        }
    }

    // An expression whose value is a number (or an error). `text_ok`: a text may stand
    // here, as an operand of an operator that reads numbers; under "+" it would join.
    std::string number(int depth, bool text_ok) {
        // Depth, temporaries and chance each end the recursion. Once the input is used up pick
        // gives 0 and every operand is a leaf. Past this line at least two temporaries are left,
        // so the first take in each case succeeds.
        if (depth >= 3 || m_temporaries < 2 || m_in.pick(3) == 0) return number_leaf(text_ok);
        static const char* const operators[] = {"+", "-", "*", "/", "\\", "mod", "&",
                                                "|", "`", "^", "+", "*",  "-",   "/"};
        switch (m_in.pick(6)) {
            case 0:
            case 1:
            case 2: {
                const std::string op = m_in.one_of(operators);
                take();
                // "+" joins when an operand is a text, and the result would no longer be a number.
                // Its operands are therefore written with `text_ok` false, while the other
                // operators may be handed a text to read as a number.
                const bool joins = op == "+";
                const std::string left = number(depth + 1, !joins);
                std::string right;
                // A power gets a small constant exponent, so that chains of powers do not mostly
                // end in overflow. Three divisions in four get a constant divisor that is not 0;
                // the fourth may divide by anything, zero included.
                if (op == "^")
                    right = m_in.one_of({"2", "3", "0.5", "2", "-1"});
                else if ((op == "/" || op == "\\" || op == "mod") && m_in.pick(4) != 0)
                    right = m_in.one_of({"3", "7", "2", "0.5", "10", "1e-5", "9"});
                else
                    right = number(depth + 1, !joins);
                // The minus of a right operand is paid for here, as with the "-1" after "^". With
                // no temporary left, "-1" becomes "1".
                if (right[0] == '-' && !take()) right = right.substr(1);
                return "(" + left + " " + op + " " + right + ")";
            }
            case 3: {
                take();
                static const char* const functions[] = {"int",  "fix", "abs", "sgn",
                                                        "cint", "sin", "cos", "atn"};
                const std::string f = m_in.one_of(functions);
                // Two functions, so a second temporary is needed. The abs keeps the square root
                // off negative operands. The function already picked is dropped, but its input
                // byte is spent.
                if (m_in.maybe(4) && take()) return "sqr(abs(" + number(depth + 1, true) + "))";
                return f + "(" + number(depth + 1, true) + ")";
            }
            case 4: {
                take();
                switch (m_in.pick(4)) {
                    case 0:
                        return "len(" + text(depth + 1) + ")";
                    case 1:
                        return "asc(" + text(depth + 1) + ")";
                    case 2:
                        return "instr(" + text(depth + 1) + ", " + text(depth + 1) + ")";
                    default:
                        return "instr(" + std::to_string(m_in.pick(4)) + ", " + text(depth + 1) +
                               ", " + text(depth + 1) + ")";
                }
            }
            default:
                take();
                // A sign or "~" in front takes a second temporary besides the one for this level.
                if (m_in.maybe(3)) {
                    take();
                    return m_in.maybe(2) ? "-" + number(depth + 1, true)
                                         : "~" + number(depth + 1, true);
                }
                // A comparison used as a number. The parentheses keep its relation apart from the
                // operators around it.
                return "(" + comparison(depth + 1) + ")";
        }
    }

    std::string text_leaf() {
        switch (m_in.pick(5)) {
            case 0:
            case 1:
                return m_in.one_of(text_vars);
            case 2:
            case 3:
                return std::string("\"") + m_in.one_of(text_literals) + "\"";
            default:
                if (take()) return element(m_arrays[3]);
                return m_in.one_of(text_vars);
        }
    }

    // An expression of any value, most often a text.
    std::string text(int depth) {
        // Ends the recursion in the same three ways as number, and the two call each other with
        // one shared depth.
        if (depth >= 3 || m_temporaries < 2 || m_in.pick(3) == 0) return text_leaf();
        switch (m_in.pick(8)) {
            case 0:
            case 1:
                take();
                return "(" + text(depth + 1) + " + " + text(depth + 1) + ")";
            case 2:
                take();
                return m_in.maybe(2) ? "left(" + text(depth + 1) + ", " + small_count() + ")"
                                     : "right(" + text(depth + 1) + ", " + small_count() + ")";
            case 3:
                take();
                if (m_in.maybe(2)) return "mid(" + text(depth + 1) + ", " + small_count() + ")";
                return "mid(" + text(depth + 1) + ", " + small_count() + ", " + small_count() + ")";
            case 4:
                take();
                switch (m_in.pick(4)) {
                    case 0:
                        // Codes 33 to 126, the printable characters without the space.
                        return "chr(" + std::to_string(33 + m_in.pick(94)) + ")";
                    case 1:
                        return "hex(" + number(depth + 1, true) + ")";
                    case 2:
                        return "oct(" + number(depth + 1, true) + ")";
                    default:
                        return "chr(65 + (" + number(depth + 1, true) + ") mod 26)";
                }
            case 5:
                take();
                switch (m_in.pick(4)) {
                    case 0:
                        return "cat(" + text(depth + 1) + ", " + text(depth + 1) + ")";
                    case 1:
                        // At most three copies of a plain leaf, so the text cannot grow much in
                        // one step.
                        return "copy(" + text_leaf() + ", " + std::to_string(m_in.pick(4)) + ")";
                    case 2:
                        return "strins(" + text(depth + 1) + ", " + small_count() + ", " +
                               text_leaf() + ")";
                    default:
                        return "strovr(" + text(depth + 1) + ", " + small_count() + ", " +
                               text_leaf() + ")";
                }
            case 6:
                // A number's text joined to a text.
                take();
                // The empty text on the left makes "+" join, so the number is turned into its
                // text. A number reached by two routes must give the same text here with the
                // shortcuts on and off.
                return "(\"\" + " + number(depth + 1, false) + ")";
            default:
                return number(depth + 1, false);
        }
    }

    // A count or position from -1 to 5, so zero, negative values and places past the end of short
    // texts come up often. One time in four it is an expression started at depth 2, which leaves
    // room for one more level of operators.
    std::string small_count() {
        if (m_in.maybe(4) && m_temporaries >= 2) return number(2, true);
        return std::to_string(static_cast<int>(m_in.pick(7)) - 1);
    }

    // Written without parentheses: number adds them when it nests a comparison, and condition
    // joins several with "or" and "and". The variety of operands is the point, since number with
    // number, text with text and text with number may each be compared in a different way.
    std::string comparison(int depth) {
        const std::string rel = m_in.one_of(relations);
        take();
        switch (m_in.pick(5)) {
            case 0:
            case 1:
                return number(depth + 1, true) + " " + rel + " " + number(depth + 1, true);
            case 2:
                return text(depth + 1) + " " + rel + " " + text(depth + 1);
            case 3:
                return text(depth + 1) + " " + rel + " " + number(depth + 1, true);
            default:
                // A loop's variable against a decimal, where readings and texts may part.
                if (!m_loops.empty())
                    return m_loops[m_in.pick(m_loops.size())].name + " " + rel + " " +
                           number_literal();
                return number_leaf(true) + " " + rel + " " + number_literal();
        }
    }

    // A condition that leaves room on its line for what follows it.
    std::string short_condition() {
        std::string c = condition();
        // The limit leaves room for the longest surroundings: "if ", 150 characters, " then goto "
        // and a number of four digits make 168, below longest_line.
        if (c.size() > 150) c = std::string(m_in.one_of(numeric_vars)) + " < " + number_literal();
        return c;
    }

    std::string condition() {
        if (m_in.maybe(8)) return number_leaf(true);  // a value's truth alone
        std::string c = comparison(0);
        // Up to two more comparisons. Each needs one temporary for its "or" or "and" and more for
        // itself, hence the three that must be left.
        for (int n = 0; n < 2 && m_temporaries >= 3 && m_in.pick(3) != 0; ++n) {
            take();
            c += m_in.maybe(2) ? " or " : " and ";
            c += comparison(1);
        }
        if (m_in.maybe(10) && take()) c = "not (" + c + ")";
        return c;
    }

    // --- statements ---

    std::string print_list() {
        std::string list = "print ";
        const int items = 1 + static_cast<int>(m_in.pick(4));
        for (int i = 0; i < items; ++i) {
            if (i > 0) list += m_in.maybe(3) ? ", " : "; ";
            switch (m_in.pick(4)) {
                case 0:
                    list += number(0, true);
                    break;
                case 1:
                    list += text(0);
                    break;
                case 2:
                    list += std::string("\"") + m_in.one_of(text_literals) + "\"";
                    break;
                default:
                    list += number_leaf(true);
                    break;
            }
        }
        // A trailing semicolon leaves the line open, so the next PRINT goes on in the same line of
        // the transcript.
        if (m_in.maybe(6)) list += ";";
        return list;
    }

    // A text stored where it may be stored again on every pass is cut short, so that no
    // text doubles on every pass.
    std::string stored_text() {
        const std::string t = text(0);
        // Only a statement of the main program that runs at most once may store a text uncut. A
        // subroutine cannot tell from m_multiplier how often it is called, so its texts are all
        // cut. Without the cut, s$ = (s$ + s$) in a loop of 12 passes would make the text 4096
        // times as long.
        if (m_multiplier == 1 && m_subroutine < 0 && !m_in.maybe(4)) return t;
        take();
        return "left(" + t + ", " + std::to_string(10 + m_in.pick(40)) + ")";
    }

    std::string simple_statement(bool in_if) {
        m_work += m_multiplier;
        // Behind THEN or ELSE the choices stop at 7, which leaves out swap, sort, restore and
        // read.
        switch (m_in.pick(in_if ? 8 : 12)) {
            case 0:
            case 1: {
                const std::string v = m_in.one_of(numeric_vars);
                std::string s = v + " = " + number(0, false);
                // Printing the value at once puts a wrong result into the transcript at the
                // statement that made it, not only in the final dump.
                if (m_in.pick(3) != 0) s += ": print " + v;
                return s;
            }
            case 2: {
                const std::string v = m_in.one_of(numeric_vars);
                static const char* const shapes[] = {" + ", " * ", " - ", " / "};
                // Accumulations, often of a plain value: a = a + 1000, x = x * 1.5.
                const std::string by = m_in.maybe(2) ? number(1, false) : number_leaf(false);
                return v + " = " + v + m_in.one_of(shapes) + by + ": print " + v;
            }
            case 3: {
                const std::string v = m_in.one_of(text_vars);
                return v + " = " + stored_text() + ": print " + v;
            }
            case 4: {
                const std::size_t which = m_in.pick(4);
                if (!take()) return print_list();
                const array_shape& a = m_arrays[which];
                // The same text names the element stored into and the one printed after it. It
                // holds only constants and loop variables, which the store does not change, so the
                // print reads back the same element.
                const std::string target = element(a, true);
                return target + " = " + (which == 3 ? stored_text() : number(0, false)) +
                       ": print " + target;
            }
            case 5:
                // Gives -1 when there is no subroutine to call or the call would cost too much; a
                // print takes the statement's place then.
                if (const int row = callable_subroutine(); row >= 0)
                    return "gosub " +
                           std::to_string(
                               m_subroutines[static_cast<std::size_t>(row)].first_number);
                return print_list();
            case 6:
                // Each IF costs three temporaries, so with 11 on a line at most three can nest
                // before a print ends the chain.
                if (!take(3)) return print_list();
                return "if " + condition() + " then " + simple_statement(true) +
                       (m_in.maybe(2) ? " else " + simple_statement(true) : "");
            case 8:
                switch (m_in.pick(6)) {
                    case 0:
                        return std::string("swap ") + m_in.one_of(numeric_vars) + ", " +
                               m_in.one_of(numeric_vars);
                    case 1:
                        return std::string("swap ") + m_in.one_of(text_vars) + ", " +
                               m_in.one_of(text_vars);
                    case 2:
                        // Both subscripts are constants within p's declared size, so this swap
                        // does not fail on its subscripts.
                        return "swap p(" +
                               std::to_string(
                                   m_in.pick(static_cast<std::size_t>(m_arrays[0].sizes[0]) + 1)) +
                               "), p(" +
                               std::to_string(
                                   m_in.pick(static_cast<std::size_t>(m_arrays[0].sizes[0]) + 1)) +
                               ")";
                    case 3:
                        // A sort is one statement but does the work of many, so it is charged 40
                        // more for each pass.
                        m_work += 40 * m_multiplier;
                        return m_in.maybe(2) ? "sort p, -1" : "sort p, 1";
                    case 4:
                        m_work += 40 * m_multiplier;
                        return m_in.maybe(2) ? "sort z$, -1" : "sort z$, 1";
                    default:
                        return "restore";
                }
            case 9:
                return m_in.maybe(2) ? std::string("read ") + m_in.one_of(numeric_vars)
                                     : std::string("read ") + m_in.one_of(text_vars);
            default:
                return print_list();
        }
    }

    // A subroutine the place being written may call: in the main program any, in a
    // subroutine only a later one (outside its loop), so that calls never go round.
    int callable_subroutine() {
        if (m_subroutines.empty()) return -1;
        const int first = m_subroutine < 0 ? 0 : m_subroutine + 1;
        const int count = static_cast<int>(m_subroutines.size()) - first;
        if (count <= 0 || (m_subroutine >= 0 && !m_loops.empty())) return -1;
        const int row = first + static_cast<int>(m_in.pick(static_cast<unsigned>(count)));
        // The callee's cost already includes the calls it makes itself. In a loop of multiplier 4,
        // a subroutine of cost 20 is charged 4 * (20 + 1) = 84. A refused call leaves m_work as it
        // was.
        const long cost = m_multiplier * (m_subroutine_cost[static_cast<std::size_t>(row)] + 1);
        if (m_work + cost > work_limit) return -1;
        m_work += cost;
        return row;
    }

    // Emits exactly one line, which forward_skip relies on to find its target. A second statement
    // joins only when the first is under 100 characters, and both draw on the same temporaries.
    void simple_line() {
        start_line();
        std::string s = simple_statement(false);
        if (m_in.maybe(5) && s.size() < 100) s += ": " + simple_statement(false);
        if (s.size() > longest_line) s = std::string("print ") + m_in.one_of(numeric_vars);
        emit(s);
    }

    void block(int depth, unsigned statements) {
        // Four lines are asked for as a margin for what the callers around this block still have
        // to emit. With the input used up from the start no statement is written at all; the
        // callers must be right for an empty block too.
        for (unsigned n = 0; n < statements && room_for_lines(4) && !m_in.used_up(); ++n) {
            // At the greatest depth, or with the work spent, only single lines follow, which ends
            // the nesting.
            if (depth >= 3 || m_work >= work_limit) {
                simple_line();
                continue;
            }
            switch (m_in.pick(10)) {
                case 1:
                case 2:
                    for_loop(depth);
                    break;
                case 3:
                    forward_skip(depth);
                    break;
                case 4:
                    counted_loop(depth);
                    break;
                case 5:
                    block_if();
                    break;
                default:
                    simple_line();
                    break;
            }
        }
    }

    // How a FOR loop runs: start, limit and step texts and about how many passes.
    struct loop_plan {
        std::string start, limit, step;  // step empty: none written
        bool whole;
        // An upper estimate used for the work count; the loop may run fewer passes.
        long passes;
        long low, high;
    };

    loop_plan plan_loop(long most) {
        loop_plan plan{};
        const long passes = 1 + static_cast<long>(m_in.pick(static_cast<unsigned>(most)));
        switch (m_in.pick(7)) {
            case 0:
            case 1: {
                const long start = static_cast<long>(m_in.pick(4)) - 1;
                const long step = m_in.maybe(3) ? 1 + static_cast<long>(m_in.pick(4)) : 1;
                // The last term may lift the limit by one. At step 1 that is one more pass (start
                // 0, passes 3 and limit 3 run 0, 1, 2, 3), hence passes + 1 below. At a wider step
                // the limit then lies between two values of the variable and no pass is added.
                const long limit = start + step * (passes - 1) + static_cast<long>(m_in.pick(2));
                // A step of 1 is mostly left unwritten and sometimes written out, so both forms of
                // the loop occur.
                plan = {std::to_string(start),
                        std::to_string(limit),
                        step == 1 && m_in.pick(3) != 0 ? "" : std::to_string(step),
                        true,
                        passes + 1,
                        start,
                        limit};
                break;
            }
            case 2: {
                const long start = static_cast<long>(m_in.pick(12));
                const long step = -1 - static_cast<long>(m_in.pick(3));
                // Counting down: start 5, step -2 and 3 passes give limit 1, and the loop runs 5,
                // 3, 1. Low and high change places in the plan for that reason.
                const long limit = start + step * (passes - 1);
                plan = {std::to_string(start),
                        std::to_string(limit),
                        std::to_string(step),
                        true,
                        passes + 1,
                        limit,
                        start};
                break;
            }
            case 3:
            case 4:
            case 5: {
                static const char* const steps[] = {"0.1",   "0.25", "0.5",  "0.2",   "0.05",
                                                    "1.5",   "0.3",  "-0.1", "-0.25", "-0.5",
                                                    "0.125", "-1.5", "0.7",  "1e-1"};
                static const char* const starts[] = {"0", "0.5", "1", "1.5", "0.1", "2", "0.3"};
                const char* step = m_in.one_of(steps);
                const double s = std::atof(step);
                const std::string start = m_in.one_of(starts);
                // The limit lies passes - 1 steps from the start: 0.5 with step 0.25 and 4 passes
                // gives 1.25. Steps such as 0.1 have no exact binary form, so the sum may fall
                // just short of the limit or just past it. Whether the last pass runs is then a
                // matter of the last bit, which both runs must settle alike; the two extra passes
                // in the estimate allow for it.
                const double limit = std::atof(start.c_str()) + s * static_cast<double>(passes - 1);
                char limit_text[32];
                std::snprintf(limit_text, sizeof limit_text, "%g", limit);
                plan = {start, limit_text, step, false, passes + 2, 0, 0};
                break;
            }
            default:
                // Runs no pass at all, or exactly one, or starts on a decimal.
                switch (m_in.pick(3)) {
                    case 0:
                        // From 5 up to 1 with no step written: the body is passed over.
                        plan = {"5", "1", "", true, 1, 1, 5};
                        break;
                    case 1:
                        // Start equals limit, so one pass runs even though the step is negative.
                        plan = {"3", "3", "-1", true, 2, 3, 3};
                        break;
                    default:
                        // Starts on a decimal with the step left out: 0.5, 1.5, 2.5.
                        plan = {"0.5", "3", "", false, 4, 0, 0};
                        break;
                }
        }
        return plan;
    }

    // An empty name means that every name of the kind is taken by a loop around this place, and
    // for_loop writes a simple line instead. Reusing a name would let the inner loop change the
    // outer one's variable.
    std::string free_loop_variable(bool whole) {
        static const char* const whole_names[] = {"i", "j", "k"};
        static const char* const decimal_names[] = {"f", "g", "h"};
        if (m_subroutine >= 0) {
            // A subroutine's loop is its own: a caller's loop goes on around the call.
            const std::string name = "h" + std::to_string(m_subroutine) + (whole ? "i" : "f");
            for (const loop_variable& v : m_loops)
                if (v.name == name) return {};
            return name;
        }
        for (const char* name : whole ? whole_names : decimal_names) {
            bool used = false;
            for (const loop_variable& v : m_loops) used = used || v.name == name;
            if (!used) return name;
        }
        return {};
    }

    void for_loop(int depth) {
        // A body of one statement may use about a quarter of the work left. With 500 used, a
        // multiplier of 13 gives 2000 / 52 = 38, cut to 12, while 169 gives 2000 / 676 = 2. Near
        // the limit the result falls below 1 and no loop is written.
        const long most = std::min<long>(12, (work_limit - m_work) / (4 * m_multiplier));
        if (most < 1 || !room_for_lines(6)) return simple_line();
        const loop_plan plan = plan_loop(most);
        const std::string v = free_loop_variable(plan.whole);
        if (v.empty()) return simple_line();
        std::string head = "for " + v + " = " + plan.start + " to " + plan.limit;
        if (!plan.step.empty()) head += " step " + plan.step;
        // Pushed before the body is written so that its statements can read the variable, and
        // popped after it. m_multiplier is raised and put back in the same span.
        m_loops.push_back({v, plan.whole, plan.low, plan.high});
        const long outer = m_multiplier;
        m_multiplier *= plan.passes;
        m_work += m_multiplier;
        if (m_in.maybe(4)) {
            // All on one line, where an IF would take the NEXT into its THEN part.
            start_line();
            // Leaves 8 of the 11 temporaries to the statements between the head and the NEXT.
            take(3);
            std::string line = head;
            for (int n = m_in.maybe(3) ? 2 : 1; n > 0; --n) {
                const std::string s = simple_statement(false);
                line += ": " + (s.starts_with("if ") ? "print " + v : s);
            }
            line += ": next " + v;
            // The replacement keeps the loop itself, so the passes still show in the transcript.
            if (line.size() > longest_line) line = head + ": print " + v + ": next " + v;
            emit(line);
        } else {
            emit(head);
            block(depth + 1, 1 + m_in.pick(4));
            emit("next " + v);
        }
        m_multiplier = outer;
        m_loops.pop_back();
    }

    // if ... then goto a later line, past a few statements.
    void forward_skip(int depth) {
        if (!room_for_lines(8)) return simple_line();
        start_line();
        // The target's number is not known yet; the line ends in "goto " until it is appended
        // below.
        const std::size_t jump = emit("if " + short_condition() + " then goto ");
        block(depth + 1, 1 + m_in.pick(3));
        simple_line();
        m_section->lines[jump] += std::to_string(m_section->number_of(m_section->lines.size() - 1));
    }

    // A loop of GOTO and a counter, in one of the two ways it is written.
    void counted_loop(int depth) {
        const long most = std::min<long>(10, (work_limit - m_work) / (4 * m_multiplier));
        // There is one counter, n, so counted loops do not nest. A subroutine has none either,
        // since a call from inside the main program's counted loop would upset n.
        if (m_counted_loop || m_subroutine >= 0 || most < 1 || !room_for_lines(8))
            return simple_line();
        const long passes = 1 + static_cast<long>(m_in.pick(static_cast<unsigned>(most)));
        m_counted_loop = true;
        const long outer = m_multiplier;
        m_multiplier *= passes + 1;
        // The counter's step and the test, once for each pass.
        m_work += 2 * m_multiplier;
        emit("n = 0");
        // The first form tests at the bottom, the second at the top. Both run the body with n from
        // 1 to `passes`: for 3 passes, the first goes back while n < 3 and the second leaves when
        // n >= 3.
        if (m_in.maybe(2)) {
            const std::size_t top = emit("n = n + 1");
            block(depth + 1, 1 + m_in.pick(3));
            emit("if n < " + std::to_string(passes) + " then goto " +
                 std::to_string(m_section->number_of(top)));
        } else {
            const std::size_t top = emit("if n >= " + std::to_string(passes) + " then goto ");
            emit("n = n + 1");
            block(depth + 1, 1 + m_in.pick(3));
            emit("goto " + std::to_string(m_section->number_of(top)));
            // A line of its own for the exit jump to land on. It also shows the value the counter
            // ended with.
            const std::size_t after = emit("print \"n=\"; n");
            m_section->lines[top] += std::to_string(m_section->number_of(after));
        }
        m_multiplier = outer;
        m_counted_loop = false;
    }

    void block_if() {
        // The nine lines of the longest form: if, then, three statements, else, two statements,
        // end if. The branches hold single lines only, so nothing nests beyond that.
        if (!room_for_lines(9)) return simple_line();
        start_line();
        emit("if " + short_condition());
        emit("then");
        for (unsigned n = 1 + m_in.pick(3); n > 0; --n) simple_line();
        if (m_in.maybe(2)) {
            emit("else");
            for (unsigned n = 1 + m_in.pick(2); n > 0; --n) simple_line();
        }
        emit("end if");
    }

    // --- the parts around the body ---

    void declare_arrays() {
        // Small sizes keep the fills and the dump short: p has 3 to 9, q 1 to 4 in each direction,
        // r 1 or 2 twice and then 1 to 3, z$ 2 to 6. The order of the entries is the one the
        // indexes elsewhere rely on.
        m_arrays = {{"p", {3 + static_cast<int>(m_in.pick(7))}},
                    {"q", {1 + static_cast<int>(m_in.pick(4)), 1 + static_cast<int>(m_in.pick(4))}},
                    {"r",
                     {1 + static_cast<int>(m_in.pick(2)), 1 + static_cast<int>(m_in.pick(2)),
                      1 + static_cast<int>(m_in.pick(3))}},
                    {"z$", {2 + static_cast<int>(m_in.pick(5))}}};
    }

    void make_subroutines() {
        const unsigned count = m_in.pick(4);
        m_subroutines.assign(count, section{});
        m_subroutine_cost.assign(count, 0);
        // The last first: each may call those after it, whose cost is then known.
        for (int k = static_cast<int>(count) - 1; k >= 0; --k) {
            section& s = m_subroutines[static_cast<std::size_t>(k)];
            // With at most three subroutines these are 5000, 5300 and 5600, above the main
            // program's numbers and below the handler's 9000.
            s.first_number = 5000 + 300 * k;
            m_section = &s;
            m_subroutine = k;
            m_work = 0;
            // Starts at depth 1, so a subroutine nests one level less than the main program.
            block(1, 1 + m_in.pick(4));
            emit("return");
            // Read by callable_subroutine when an earlier subroutine or the main program wants to
            // call this one. It includes the calls made in it.
            m_subroutine_cost[static_cast<std::size_t>(k)] = m_work;
        }
        m_subroutine = -1;
    }

    // Gives every variable and element a value before the body runs. It writes lines directly,
    // without counting work or temporaries.
    void prelude(bool handler) {
        std::string dims = "dim ";
        for (std::size_t n = 0; n < m_arrays.size(); ++n) {
            if (n > 0) dims += ", ";
            dims += m_arrays[n].name;
            for (std::size_t k = 0; k < m_arrays[n].sizes.size(); ++k) {
                dims += k == 0 ? "(" : ", ";
                dims += std::to_string(m_arrays[n].sizes[k]);
            }
            dims += ")";
        }
        emit(dims);
        // Placed ahead of the assignments and fills so that the handler covers them as well.
        if (handler) emit("on error goto 9000");
        std::string numbers;
        for (const char* v : numeric_vars) {
            if (!numbers.empty()) numbers += ": ";
            numbers += std::string(v) + " = ";
            // A quotient instead of a literal, so that the variable starts with a computed value,
            // often one with no short decimal form.
            if (m_in.maybe(4))
                numbers += m_in.one_of({"1 / 3", "2 / 7", "10 / 4", "1 / 7", "22 / 7"});
            else
                numbers += m_in.one_of(number_literals);
        }
        emit(numbers);
        std::string texts;
        for (const char* v : text_vars) {
            if (!texts.empty()) texts += ": ";
            texts += std::string(v) + " = \"" + m_in.one_of(text_literals) + "\"";
        }
        emit(texts);
        // The fills mix whole and decimal values, so one array can hold both. "32766 + i" passes
        // the end of the small-integer range inside the array: 32767 at i = 1, 32768 at i = 2.
        static const char* const fills[] = {"i",       "i * 1.5",   "i / 3",    "10 - i",
                                            "i * i",   "i mod 3",   "i + 0.1",  "1 / (i + 1)",
                                            "i * 0.1", "32766 + i", "i * 1e-5", "7 - i * 2.5"};
        const std::string p = std::to_string(m_arrays[0].sizes[0]);
        emit("for i = 0 to " + p + ": p(i) = " + m_in.one_of(fills) + ": next i");
        emit("for i = 0 to " + std::to_string(m_arrays[1].sizes[0]) + ": for j = 0 to " +
             std::to_string(m_arrays[1].sizes[1]) + ": q(i, j) = " +
             m_in.one_of({"i * 10 + j", "i / 4 + j", "i - j * 0.5", "(i + 1) / (j + 3)"}) +
             ": next j: next i");
        emit("for i = 0 to " + std::to_string(m_arrays[2].sizes[0]) + ": for j = 0 to " +
             std::to_string(m_arrays[2].sizes[1]) + ": for k = 0 to " +
             std::to_string(m_arrays[2].sizes[2]) + ": r(i, j, k) = " +
             m_in.one_of({"i + j / 4 + k * 0.5", "i * 100 + j * 10 + k", "(i - j) * k / 3"}) +
             ": next k: next j: next i");
        emit("for i = 0 to " + std::to_string(m_arrays[3].sizes[0]) + ": z$(i) = " +
             m_in.one_of({"chr(65 + i)", "\"\" + i / 4", "mid(\"morvenix\", i + 1, 2)",
                          "copy(\"ab\", i)", "\"\" + i * 0.5"}) +
             ": next i");
        std::string data = "data ";
        for (int n = 0; n < 6; ++n) {
            if (n > 0) data += ", ";
            const std::string item = m_in.one_of(number_literals);
            // The minus signs are taken off, so "-0.5" goes into the DATA line as "0.5".
            data += item[0] == '-' ? item.substr(1) : item;
        }
        emit(data);
    }

    // Prints every numeric and text variable and every array element at the end, so that a wrong
    // value the body stored without printing still shows. The semicolons keep an array on one line
    // and the last bare print ends it.
    void dump() {
        emit("print \"a=\"; a; \" b=\"; b; \" c=\"; c; \" d=\"; d");
        emit("print \"x=\"; x; \" y=\"; y; \" w=\"; w");
        emit("print \"s=\"; s$; \"|t=\"; t$; \"|u=\"; u$");
        emit("for i = 0 to " + std::to_string(m_arrays[0].sizes[0]) +
             ": print p(i); \" \";: next i: print");
        emit("for i = 0 to " + std::to_string(m_arrays[1].sizes[0]) + ": for j = 0 to " +
             std::to_string(m_arrays[1].sizes[1]) +
             ": print q(i, j); \" \";: next j: next i: print");
        emit("for i = 0 to " + std::to_string(m_arrays[2].sizes[0]) + ": for j = 0 to " +
             std::to_string(m_arrays[2].sizes[1]) + ": for k = 0 to " +
             std::to_string(m_arrays[2].sizes[2]) +
             ": print r(i, j, k); \" \";: next k: next j: next i: print");
        emit("for i = 0 to " + std::to_string(m_arrays[3].sizes[0]) +
             ": print z$(i); \"|\";: next i: print");
    }
};

// --- running ---

struct transcript {
    std::string bytes;
    bool broken_off = false;  // by the deadline
};

constexpr std::size_t transcript_limit = 1 << 22;
transcript* capturing = nullptr;

// Output that comes while no transcript is being taken is dropped. The limit is checked before the
// append, so the text may pass it by one piece, and the min holds that piece to the limit: the
// buffer stays below twice 4194304 bytes.
void capture_output(const char* data, std::size_t size) {
    if (capturing == nullptr) return;
    std::string& bytes = capturing->bytes;
    if (bytes.size() < transcript_limit) bytes.append(data, std::min(size, transcript_limit));
}

transcript run_program(const std::string& program, bool shortcuts) {
    // Put back at the end, so that one run's setting does not carry over to the next.
    const shortcuts_state saved = base.shortcuts;
    // Both before the program is compiled: the fused sequences are named while it is.
    base.shortcuts.fused_steps = shortcuts;
    base.shortcuts.kept_readings = shortcuts;
    transcript out;
    fuzzing::run_session(250, [&] {
        // The stream's writer is set anew by every reset, so it is taken over here.
        platform.stream.sink = capture_output;
        capturing = &out;
        // The destructor reads the deadline flag as the lambda is left, after the last command,
        // and does so too when an exception carries control out.
        struct note_deadline {
            transcript& t;
            ~note_deadline() { t.broken_off = fuzzing::harness.expired != 0; }
        } note{out};
        {
            // The program goes in first as a file of numbered lines. The inner scope ends that
            // stream's life before the command stream is opened.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(program.data());
            const fuzzing::stream_handle file = fuzzing::open_until_deadline(bytes, program.size());
            process_file("fuzz.bas", file.get());
        }
        static const std::uint8_t run[] = "\nrun\n";
        // The array is 6 bytes with its closing zero, and 5 are handed over.
        const fuzzing::stream_handle command = fuzzing::open_until_deadline(run, sizeof run - 1);
        process_file("stdin", command.get());
    });
    // `out` is a local, so the pointer to it must not outlive this call. With it cleared,
    // capture_output ignores whatever comes later.
    capturing = nullptr;
    platform.stream.sink = nullptr;
    base.shortcuts = saved;
    return out;
}

// Without the newline, and up to the end of the text when the last line has none. `from` may equal
// the text's size and then gives an empty line.
std::string line_at(const std::string& text, std::size_t from) {
    const std::size_t end = text.find('\n', from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

[[noreturn]] void report_difference(const std::string& program, const std::string& fast,
                                    const std::string& plain) {
    std::size_t at = 0, line = 1, line_start = 0;
    while (at < fast.size() && at < plain.size() && fast[at] == plain[at]) {
        if (fast[at] == '\n') {
            ++line;
            line_start = at + 1;
        }
        ++at;
    }
    std::fprintf(stderr,
                 "fast paths on and off differ\n--- program ---\n%s--- transcript line %zu ---\n"
                 "on:  \"%s\"\noff: \"%s\"\n",
                 program.c_str(), line, line_at(fast, line_start).c_str(),
                 line_at(plain, line_start).c_str());
    if (fast.size() != plain.size())
        std::fprintf(stderr, "(%zu bytes on, %zu off)\n", fast.size(), plain.size());
    // An abort is what the fuzzer counts as a finding; it keeps the input that led here.
    std::abort();
}

}  // namespace

// The program text is made once and both runs get the same string, so a difference can only come
// from running it. Nothing is drawn from the input after that.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvenix;
    choices in(data, size);
    const std::string program = program_maker(in).make();
    // Room for the longest program made, however the defaults change.
    base.settings.symbol_capacity = 2000;
    base.settings.pcode_capacity = 8000;
    const transcript fast = run_program(program, true);
    const transcript plain = run_program(program, false);
    if (std::getenv("MORVENIX_FUZZ_SHOW") != nullptr)
        std::fprintf(stderr, "%s--- on ---\n%s--- off ---\n%s", program.c_str(), fast.bytes.c_str(),
                     plain.bytes.c_str());
    // One broken run is enough to drop the pair, since its transcript ends at an arbitrary point.
    if (fast.broken_off || plain.broken_off) return 0;
    if (fast.bytes != plain.bytes) report_difference(program, fast.bytes, plain.bytes);
    return 0;
}
