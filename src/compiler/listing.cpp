// The p-code listing: one instruction per line, jump targets labelled, operands by name.
#include "compiler/listing.h"

#include "base/builtin_names.h"
#include "base/symbol_table.h"
#include "compiler/pcode.h"
#include "console/screen.h"
#include "engine/instructions.h"

namespace morvenix {

namespace {

// The opcodes whose a field is an instruction index. list_pcode uses a as an index only for these,
// since elsewhere it is a symbol or a built-in's row.
bool is_jump(opcode op) {
    return op == opcode::jmp || op == opcode::jeq || op == opcode::jne || op == opcode::jsr;
}

// Temporaries (and the null symbol) by number; variables and numbers by name; strings
// quoted, with tab and newline made visible so that every instruction stays on one line.
void write_operand(std::int16_t x) {
    // The number is tested first, so symbol_state is asked only about symbols above the
    // temporaries' range. An operand of 0 prints as t0.
    if (x <= temporary_count || symbol_state(x) == state_temporary) {
        console_printf("t%d", x);
        return;
    }
    switch (symbol_kind(x)) {
        case kind_variable:
        case kind_number:
            console_write(symbol_name(x));
            break;
        case kind_string:
            console_putc('"');
            for (const char* p = symbol_name(x); *p != '\0'; ++p) {
                if (*p == '\t')
                    console_write("\\t");
                else if (*p == '\n')
                    console_write("\\n");
                else
                    console_putc(*p);
            }
            console_putc('"');
            break;
        default:
            break;
    }
}

void write_instruction(std::int16_t index, const instruction& i) {
    if (i.mark == 1)
        console_printf("l%03d\t ", index);
    else
        console_write("\t ");
    const auto op = static_cast<std::size_t>(i.op);
    // An opcode beyond the table prints "?" and then falls to the default case, which shows all
    // three operands.
    console_printf("%s\t ", op < opcode_table.size() ? opcode_table[op].mnemonic : "?");
    switch (i.op) {
        case opcode::not_b:
        case opcode::not_l:
        case opcode::mov:
            write_operand(i.a);
            console_putc(',');
            write_operand(i.b);
            break;
        case opcode::push:
            write_operand(i.a);
            break;
        // Here a is a row of builtin_names, b the result symbol and c the argument count. For
        // "locate 5, 10" two push lines come first, and the call ends in ",2".
        case opcode::call: {
            const bool known = i.a >= 0 && i.a < builtin_count;
            console_printf("%s,t%d,%d",
                           known ? builtin_names[static_cast<std::size_t>(i.a)].name : "?", i.b,
                           i.c);
            break;
        }
        case opcode::jmp:
        case opcode::jsr:
            console_printf("l%03d", i.a);
            break;
        // The target is in a and the tested symbol in b; index 7 prints as l007, the same form as
        // its label.
        case opcode::jeq:
        case opcode::jne:
            console_printf("l%03d,", i.a);
            write_operand(i.b);
            break;
        case opcode::ret:
            break;
        default:
            write_operand(i.a);
            console_putc(',');
            write_operand(i.b);
            console_putc(',');
            write_operand(i.c);
            break;
    }
    console_putc('\n');
}

}  // namespace

// Marking needs its own passes before printing: a jump from index 20 back to 5 must label
// instruction 5, which is printed first.
void list_pcode(std::int16_t lo, std::int16_t hi) {
    const std::int16_t count = engine.code.count;
    instruction* const code = engine.code.code;
    // Marks stay in the shared code array, and emit does not reset them, so labels of an earlier
    // listing must be cleared.
    for (std::int16_t i = 0; i < count; ++i) code[i].mark = 0;
    // Only targets inside the code get labels: the jump to end_index and an unresolved
    // jump mark nothing.
    for (std::int16_t i = 0; i < count; ++i)
        if (is_jump(code[i].op) && code[i].a >= 0 && code[i].a < count) code[code[i].a].mark = 1;
    for (std::int16_t i = 0; i < count; ++i) {
        const std::int16_t line = code[i].line;
        // The bounds limit printing only, so a jump outside them still labels its target inside.
        if ((lo != -1 && line < lo) || (hi != -1 && line > hi)) continue;
        write_instruction(i, code[i]);
    }
}

}  // namespace morvenix
