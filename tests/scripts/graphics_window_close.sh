#!/usr/bin/env bash
# Closing the graphics window (the window manager's close request, WM_DELETE_WINDOW) is a
# Break for the running program, whatever it waits for: a loop, a key (no key of the close
# reaches getkey), an input line, or a drawing call (a Break, not the graphics error of
# drawing in the text mode the close leaves). Graphics are back in text mode.
# Skipped (77) where Xvfb, xdotool, python3-xlib or the graphics server is missing.
# Usage: graphics_window_close.sh path/to/morvenix
set -u
test_name=graphics_window_close
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.bash"
xvfb_setup "$1" xdotool
/usr/bin/python3 -c "import Xlib" 2>/dev/null || skip "python3-xlib is not installed"

# What a window manager sends when the user closes the window.
close_window() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1]))
delete = d.intern_atom("WM_DELETE_WINDOW")
event = protocol.event.ClientMessage(window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(event, event_mask=X.NoEventMask)
d.sync()
PY
}

no_window() { ! xdotool search --onlyvisible --name Morvenix >/dev/null 2>&1; }

# Runs the program (lines separated by "|"), closes its window once it is open and waits
# for the Break; then graphics must be in text mode and the session must go on.
check_close() {
    local name=$1 program=$2 break_line=$3
    : > output
    "$interpreter" < input > output 2>&1 &
    interpreter_pid=$!
    exec 3> input
    printf '%s\nrun\n' "${program//|/$'\n'}" >&3
    window=$(timeout 10 xdotool search --sync --onlyvisible --name Morvenix 2>/dev/null | head -n 1)
    [ -n "$window" ] || fail "$name: no window opened"
    # Let the program reach its wait.
    sleep 0.3
    close_window "$window" || fail "$name: the close request could not be sent"
    # Nothing more is typed until the Break: getkey or input would take it.
    poll grep -q 'Break' output || fail "$name: closing the window did not break the program"
    printf 'config a, b, c, d, e: print "mode"; b\nprint "after"\nquit\n' >&3
    exec 3>&-
    wait "$interpreter_pid"
    interpreter_pid=
    grep -qE "^Break in ($break_line)\.\$" output || fail "$name: the Break is not in line $break_line"
    grep -q '^got' output && fail "$name: the program went on after the close"
    grep -q 'Graphics error' output && fail "$name: the close was reported as a graphics error"
    grep -q '^mode3$' output || fail "$name: graphics are not back in text mode"
    grep -q '^after$' output || fail "$name: the session did not go on"
    poll no_window || fail "$name: the window is still open"
}

mkfifo input
# case      program                                                       Break in
check_close loop     '10 mode 13: box 10, 10, 100, 100, 3|20 goto 20'                20
check_close getkey   '10 mode lookup("vres16")|20 k = getkey()|30 print "got"; k'    20
check_close input    '10 mode 13|20 line input a$|30 print "got"; a$'             20
check_close drawing  '10 mode 13|20 pixel rnd()*320, rnd()*200|30 goto 20'           '20|30'

# In the terminal backend a wait for a key sees the close as well, rather than waiting on
# for a key that the program then reads.
if command -v tmux >/dev/null; then
    socket=morvenix-$test_name-$$
    # A home of the test's own, where the prompt's history file may go.
    tmux_() { HOME=$work tmux -L "$socket" -f /dev/null "$@"; }
    trap 'tmux_ kill-server >/dev/null 2>&1; xvfb_cleanup' EXIT
    screen() { tmux_ capture-pane -p -t terminal; }
    tmux_ new-session -d -s terminal -x 80 -y 25 "'$interpreter'; sleep 60" ||
        fail "terminal: tmux could not start the interpreter"
    poll bash -c "tmux -L '$socket' capture-pane -p -t terminal | grep -q '^> *\$'" ||
        fail "terminal: no prompt"
    for line in '10 mode lookup("vres16")' '20 k = getkey()' '30 print "got"; k' run; do
        tmux_ send-keys -t terminal -l "$line"
        tmux_ send-keys -t terminal Enter
    done
    window=$(timeout 10 xdotool search --sync --onlyvisible --name Morvenix 2>/dev/null | head -n 1)
    [ -n "$window" ] || { screen > output; fail "terminal: no window opened"; }
    sleep 0.3
    close_window "$window" || fail "terminal: the close request could not be sent"
    poll bash -c "tmux -L '$socket' capture-pane -p -t terminal | grep -q 'Break'"
    screen > output
    grep -q '^Break in 20\.$' output || fail "terminal: closing the window did not break getkey"
    grep -q '^got' output && fail "terminal: the program went on after the close"
else
    echo "graphics_window_close: the terminal case is not tried: tmux is not installed"
fi
echo "graphics_window_close: passed"
