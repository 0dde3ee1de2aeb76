#!/usr/bin/env bash
# The PC's colours in the colour depth the environment gives the terminal: 24-bit where
# COLORTERM says so, the nearest of xterm's 256 where TERM does, the terminal's own 16
# elsewhere. Brown on blue and the light grey on black of the prompt, as tmux received them
# (capture-pane -e keeps the colours as they were sent, whatever tmux's own terminal has).
# Usage: terminal_colours.sh path/to/morvenix
set -u

test_name=terminal_colours
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

# Reads a capture-pane -e dump and checks pairs of (text, fg, bg): the line that starts
# with the text shows it in those SGR colours, each as its parameters ("33", "38;5;130",
# "38;2;170;85;0"). The colours tmux writes carry on from line to line until changed.
colour_check='
import re, sys
fg, bg, lines = "39", "49", []
for line in sys.stdin.read().split("\n"):
    cells = []
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if not part.startswith("\x1b["):
            cells += [(ch, fg, bg) for ch in part]
            continue
        codes = [p or "0" for p in part[2:-1].split(";")]
        while codes:
            p = codes.pop(0)
            if p in ("38", "48"):
                count = 2 if codes[:1] == ["5"] else 4
                p = ";".join([p] + codes[:count])
                codes = codes[count:]
            if p == "0": fg, bg = "39", "49"
            elif p.startswith("38") or re.fullmatch(r"3[0-79]|9[0-7]", p): fg = p
            elif p.startswith("48") or re.fullmatch(r"4[0-79]|10[0-7]", p): bg = p
    lines.append(cells)
args, bad = sys.argv[1:], []
for i in range(0, len(args), 3):
    text, want = args[i], (args[i + 1], args[i + 2])
    found = [c for c in lines if "".join(ch for ch, _, _ in c).startswith(text)]
    if not found:
        bad.append("no line starts with %r" % text)
        continue
    colours = sorted(set((f, b) for _, f, b in found[-1][:len(text)]))
    if colours != [want]:
        bad.append("%r is in %s, wanted %s" % (text, colours, [want]))
print("; ".join(bad))
sys.exit(1 if bad else 0)
'
colours_are() { screen -e | python3 -c "$colour_check" "$@"; }

# depth environment brown-fg blue-bg grey-fg black-bg
check_depth() {
    local depth=$1 environment=$2
    session=$depth
    start_pane "env $environment '$binary'; sleep 60"
    wait_for_last '>' "$depth: the first prompt"
    typed 'foreground 6: background 1: print "brown"'
    keys Enter
    wait_for '^brown$' "$depth: the brown line"
    poll colours_are brown "$3" "$4" "> foreground" "$5" "$6" >/dev/null ||
        fail "$depth: $(colours_are brown "$3" "$4" "> foreground" "$5" "$6")"
    tmux_ kill-session -t "$session"
}

# tmux gives its panes TERM=tmux-256color, so each case sets TERM itself.
check_depth direct "COLORTERM=truecolor" "38;2;170;85;0" "48;2;0;0;170" \
    "38;2;170;170;170" "48;2;0;0;0"
check_depth direct_24bit "COLORTERM=24bit TERM=xterm" "38;2;170;85;0" "48;2;0;0;170" \
    "38;2;170;170;170" "48;2;0;0;0"
check_depth xterm_256 "-u COLORTERM TERM=xterm-256color" "38;5;130" "48;5;19" \
    "38;5;248" "48;5;16"
check_depth palette_16 "-u COLORTERM TERM=xterm" 33 44 37 40

echo "$test_name: passed"
