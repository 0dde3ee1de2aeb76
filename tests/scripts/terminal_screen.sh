#!/usr/bin/env bash
# The screen, window and hardware built-ins as a real terminal shows them: the windows demo
# and a few typed lines run in a tmux pane, and each check reads back the cells with their
# colours (capture-pane -e), the cursor tmux shows, or the bytes the interpreter sent.
# Usage: terminal_screen.sh path/to/morvenix
set -u

test_name=terminal_screen
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/tmux_lib.bash"
tmux_setup "$@"
cp "$here/../../examples/windows.bas" "$work/" || fail "examples/windows.bas is missing"

# How the terminal shows the PC colours used here (SGR codes; intensity picks the bright set).
black=30 cyan=36 grey=37 bright_red=91 bright_yellow=93 bright_magenta=95 bright_cyan=96
bright_white=97 on_black=40 on_red=41 on_green=42 on_yellow=43 on_blue=44 on_magenta=45
on_cyan=46 on_grey=47

# Reads a capture-pane -e -N dump and checks groups of (row, column, text, fg, bg): the
# cells from that column on show the text, each in those two SGR colours. The colours
# tmux writes carry on from cell to cell and line to line until changed.
cell_check='
import re, sys
fg, bg, grid = 39, 49, []
for line in sys.stdin.read().split("\n"):
    cells = []
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if not part.startswith("\x1b["):
            cells += [(ch, fg, bg) for ch in part]
            continue
        codes = [int(p or 0) for p in part[2:-1].split(";")]
        while codes:
            p = codes.pop(0)
            if p == 0: fg, bg = 39, 49
            elif 30 <= p <= 37 or 90 <= p <= 97 or p == 39: fg = p
            elif 40 <= p <= 47 or 100 <= p <= 107 or p == 49: bg = p
            elif p in (38, 48):
                kind = codes.pop(0) if codes else 0
                value = tuple(codes[:1] if kind == 5 else codes[:3])
                codes = codes[len(value):]
                if p == 38: fg = (kind,) + value
                else: bg = (kind,) + value
    grid.append(cells)
args, bad = sys.argv[1:], []
for i in range(0, len(args), 5):
    row, column, text = int(args[i]), int(args[i + 1]), args[i + 2]
    want_fg, want_bg = int(args[i + 3]), int(args[i + 4])
    line = grid[row] if row < len(grid) else []
    got = line[column:column + len(text)]
    shown = "".join(c[0] for c in got)
    colours = sorted(set((c[1], c[2]) for c in got))
    if shown != text or colours != [(want_fg, want_bg)]:
        bad.append("row %d column %d shows %r in %s, wanted %r in %s" %
                   (row, column, shown, colours, text, [(want_fg, want_bg)]))
print("; ".join(bad))
sys.exit(1 if bad else 0)
'
cells_are() { screen -e -N | python3 -c "$cell_check" "$@"; }

# wait_cells what row column text fg bg [row column text fg bg ...]
wait_cells() {
    local what=$1
    shift
    poll cells_are "$@" >/dev/null || fail "$what: $(cells_are "$@")"
}

# The cursor as tmux shows it: "x,y,1", or "0" while it is hidden.
cursor() {
    local shown
    shown=$(tmux_ display -p -t "$session" '#{cursor_flag} #{cursor_x},#{cursor_y}')
    case $shown in
        1\ *) printf '%s,1' "${shown#1 }" ;;
        *) printf '0' ;;
    esac
}
cursor_is() { [ "$(cursor)" = "$1" ]; }
wait_cursor() { poll cursor_is "$1" || fail "$2 (cursor is $(cursor), wanted $1)"; }
# Just after the "> " of the last prompt on the screen.
prompt_cursor() { printf '2,%d,1' $(($(screen | grep -n '^>' | tail -n 1 | cut -d: -f1) - 1)); }
cursor_at_prompt() { cursor_is "$(prompt_cursor)"; }
wait_cursor_at_prompt() {
    poll cursor_at_prompt || fail "$1 (cursor is $(cursor), wanted $(prompt_cursor))"
}

# Everything the interpreter writes to the terminal, to find the escapes it sends.
sent=$work/sent
sent_mark() { stat -c %s "$sent"; }
sent_since() { tail -c "+$(($1 + 1))" "$sent" | grep -qaF -- "$2"; }
wait_sent() {
    poll sent_since "$1" "$2" || fail "$3 (not sent: $(printf '%s' "$2" | cat -v))"
}

command_line() {
    typed "$1"
    keys Enter
}

at_prompt() { wait_for_last '>' "prompt after: $1"; }

repeat() { local out= n; for ((n = 0; n < $2; n++)); do out+=$1; done; printf '%s' "$out"; }

: >"$sent"
# A 16-colour terminal, whose codes the checks below expect (tmux itself says 256).
start_pane "env -u COLORTERM TERM=xterm '$binary' windows.bas; echo exit-status=\$?; sleep 60"
tmux_ pipe-pane -O -t "$session" "cat >> '$sent'" || fail "tmux cannot pipe the pane's output"

# --- The demo, waiting for its key ----------------------------------------------------------
wait_cells "the demo's last line, in the window" 13 22 "Press a key" $bright_white $on_blue
wait_cursor '33,13,1' "the cursor after the demo's last line, shown again by csron"

sides=()
for row in 6 7 8 9 10 11 12 13; do
    sides+=("$row" 20 "│" $bright_white $on_blue "$row" 59 "│" $bright_white $on_blue)
done
wait_cells "the border around rows 5 to 14, columns 20 to 59, and the title on it" \
    5 20 "┌$(repeat ─ 15)" $bright_white $on_blue \
    5 36 " Notes " $bright_yellow $on_blue \
    5 43 "$(repeat ─ 16)┐" $bright_white $on_blue \
    14 20 "└$(repeat ─ 38)┘" $bright_white $on_blue \
    "${sides[@]}"

# Nine notes of two rows each went through eight rows: the first ones scrolled away, and
# each row kept the colour it was written in (foreground 2 + i mod 5, intensity high).
wait_cells "the window's text after it scrolled" \
    6 21 " and the window scrolls" $bright_cyan $on_blue \
    7 21 "Note 7: a long line wraps at the frame" $bright_red $on_blue \
    8 21 " and the window scrolls" $bright_red $on_blue \
    9 21 "Note 8: a long line wraps at the frame" $bright_magenta $on_blue \
    11 21 "Note 9: a long line wraps at the frame" $bright_yellow $on_blue \
    12 21 " and the window scrolls" $bright_yellow $on_blue
screen_has 'Note [1-5]' && fail "notes 1 to 5 should have scrolled out of the window"

# Scrolling the window moved nothing around it: the banner, the shaded rows and the
# status line drawn before it, up to the screen's last cell.
around=()
for row in 6 7 8 9 10 11 12 13; do
    around+=("$row" 0 "$(repeat ▒ 20)" $cyan $on_blue "$row" 60 "$(repeat ▒ 20)" $cyan $on_blue)
done
wait_cells "the screen around the window" \
    0 0 "Morvenix, Version 2.2" $grey $on_black \
    1 0 "$(repeat ▒ 80)" $cyan $on_blue \
    4 0 "$(repeat ▒ 80)" $cyan $on_blue \
    15 0 "$(repeat ▒ 80)" $cyan $on_blue \
    23 0 "$(repeat ▒ 80)" $cyan $on_blue \
    24 0 " Morvenix: windows and colours" $black $on_cyan \
    24 79 " " $black $on_cyan \
    "${around[@]}"

# The eight background colours side by side under the window.
wait_cells "the colour bar" \
    16 20 "     " $black $on_black 16 25 "     " $black $on_blue \
    16 30 "     " $black $on_green 16 35 "     " $black $on_cyan \
    16 40 "     " $black $on_red 16 45 "     " $black $on_magenta \
    16 50 "     " $black $on_yellow 16 55 "     " $black $on_grey

# --- A key ends the demo: restorescreen brings the saved screen back ------------------------
keys Space
wait_cells "the demo's last print on the restored screen" \
    0 0 "Morvenix, Version 2.2" $grey $on_black \
    1 0 "Back to the plain screen" $grey $on_black
at_prompt "the demo"
screen_has '▒|Note' && fail "the restored screen still shows the demo"
wait_cursor '2,2,1' "the cursor after the prompt on row 2"

# --- The cursor is where the BIOS keeps it --------------------------------------------------
command_line 'locate 10, 30: print "ab";: r = row(): c = column(): k = getkey(): print r; ","; c'
wait_for '^ {30}ab$' "ab at row 10, column 30"
wait_cursor '32,10,1' "the cursor right after ab"
keys Space
wait_for '^ {30}ab10,32$' "row() and column() report the cell after ab"
at_prompt "the cursor position"

# Shape and visibility: a start line of 0 is a block cursor, the default an underline
# (DECSCUSR 1 and 3); csroff hides it.
mark=$(sent_mark)
command_line 'csrtop 0'
at_prompt "csrtop 0"
wait_sent "$mark" $'\e[1 q' "csrtop 0 makes a block cursor"
wait_cursor_at_prompt "the block cursor after the prompt"
command_line 'csroff'
wait_cursor '0' "csroff hides the cursor"
mark=$(sent_mark)
command_line 'csron'
wait_sent "$mark" $'\e[3 q' "csron brings back the underline cursor"
wait_sent "$mark" $'\e[?25h' "csron shows the cursor again"
wait_cursor_at_prompt "the cursor after csron"

# --- Video memory: poke, display pages ------------------------------------------------------
command_line 'cls'
wait_for_last '>' "prompt after cls"
# Character 42 (*) with attribute 4Eh (yellow, intensity, on red) at row 12, column 40 of
# page 0, and a + in the same place of page 1, which is not shown yet.
command_line 'poke 47104, 2000, 42: poke 47104, 2001, 78: poke 47104, 6096, 43'
wait_cells "the poked cell" 12 40 "*" $bright_yellow $on_red
wait_for '^>$' "prompt after poke"
command_line 'page 1: print "on page one"'
wait_for '^on page one$' "page 1 shows what is printed after it"
wait_cells "page 1's own copy of the cell" 12 40 "+" $grey $on_black
screen_has '^> poke' && fail "page 1 still shows page 0"
wait_for '^>$' "prompt on page 1"
command_line 'page 0'
wait_cells "page 0 again" 0 0 "> poke 47104" $grey $on_black 12 40 "*" $bright_yellow $on_red
screen_has '^on page one$' && fail "page 0 shows page 1's text"
wait_for '^>$' "prompt on page 0"

# --- Scrolling a window down leaves the cells beside and below it alone -------------------
command_line 'for r = 15 to 18: display r, 8, copy(chr(48 + r - 10), 14): next r'
wait_cells "the rows to scroll" \
    15 8 "55555555555555" $grey $on_black 18 8 "88888888888888" $grey $on_black
command_line 'wintop 15: winleft 10: winbottom 17: winright 19: background 4: scroll -1: init'
wait_cells "the window rows 15 to 17, columns 10 to 19, scrolled down one row" \
    15 8 "55" $grey $on_black 15 10 "          " $grey $on_red 15 20 "55" $grey $on_black \
    16 8 "66" $grey $on_black 16 10 "5555555555" $grey $on_black 16 20 "66" $grey $on_black \
    17 8 "77" $grey $on_black 17 10 "6666666666" $grey $on_black 17 20 "77" $grey $on_black \
    18 8 "88888888888888" $grey $on_black

command_line 'quit'
wait_for '^exit-status=0$' "quit ends with status 0"

echo "terminal_screen: ok"
exit 0
