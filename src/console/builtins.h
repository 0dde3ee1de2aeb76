/*
 * Declares handlers with one shared signature, so compiled calls can reach them through a table
 * row. Arguments occupy the positions from first up to, but not including, end, and
 * argument_symbol turns a position into the symbol to read. A handler that yields a value stores
 * it in the symbol result; statements such as PRINT or CLOSE pass 0 there. The file handlers share
 * the slots of file_table, so open must come before the others that take a slot number, while the
 * graphics handlers share one argument block and one server.
 */
#pragma once
// Built-ins of the console, files and devices (handlers of builtin_table rows).
#include <cstdint>

namespace morvenix {

// screen and window
void builtin_background(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_blank(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_border(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_column(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_csrbottom(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_csroff(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_csron(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_csrtop(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_display(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_foreground(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_getkey(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_getscreen(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_init(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_intensity(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_page(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_refresh(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_restorescreen(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_row(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_savescreen(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_scroll(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_type(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_winbottom(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_winleft(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_winright(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_wintop(std::int16_t first, std::int16_t end, std::int16_t result);
// console lines
void builtin_input(std::int16_t first, std::int16_t end, std::int16_t result);
// Writes the items back to back and adds nothing itself: the compiler pushes tabs and the line end
// as items. PRINT 1, 2 arrives as four arguments: 1, a tab, 2 and a line feed.
void builtin_print(std::int16_t first, std::int16_t end, std::int16_t result);
// Moves nothing by itself; the column takes effect when the returned text is printed. Column 10
// gives the byte 0xFF, then "10" and a space.
void builtin_tab(std::int16_t first, std::int16_t end, std::int16_t result);
// files
void builtin_access(std::int16_t first, std::int16_t end, std::int16_t result);
// The slot is freed before the stream is closed, so it can be opened again even when the close
// raises error_io.
void builtin_close(std::int16_t first, std::int16_t end, std::int16_t result);
// Peeks by reading one character and putting it back; gives 16 at the end, otherwise 0.
void builtin_eof(std::int16_t first, std::int16_t end, std::int16_t result);
// Gives empty text at the end of the file, just as for a blank line, so only eof tells the two
// apart.
void builtin_finput(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_fprint(std::int16_t first, std::int16_t end, std::int16_t result);
// Takes slot number (0 to 19), mode and name, in that order; the mode goes to fopen unchanged. A
// failed open leaves the slot free.
void builtin_open(std::int16_t first, std::int16_t end, std::int16_t result);
// named constants and hardware
void builtin_beep(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_cls(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_draw(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_inkey(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_inp(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_locate(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_lookup(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_out(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_peek(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_play(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_poke(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_screen(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_sound(std::int16_t first, std::int16_t end, std::int16_t result);
// graphics, through the graphics server
void builtin_box(std::int16_t first, std::int16_t end, std::int16_t result);
// Sent through graph_call, which starts the server if needed and passes the arguments as 16-bit
// integers, ignoring those beyond graph_argument_words.
void builtin_circle(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_clip(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_color(std::int16_t first, std::int16_t end, std::int16_t result);
// Works the other way round: the request carries no arguments, and the server's answer words are
// then stored into the argument symbols.
void builtin_config(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_fill(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_get(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_lineto(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_mapload(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_mapsave(std::int16_t first, std::int16_t end, std::int16_t result);
// graph_shutdown sends this same request with 0xFFFF, but only when a server is loaded.
void builtin_mode(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_moveto(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_pixel(std::int16_t first, std::int16_t end, std::int16_t result);
void builtin_put(std::int16_t first, std::int16_t end, std::int16_t result);

}  // namespace morvenix
