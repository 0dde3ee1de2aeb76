#!/usr/bin/env bash
# Closing the graphics window (the window manager's close request, WM_DELETE_WINDOW) is a
# Break for the running program, and graphics are back in text mode.
# Skipped (77) where Xvfb, xdotool, python3-xlib or the graphics server is missing.
# Usage: graphics_window_close.sh path/to/morvenix
set -u
test_name=graphics_window_close
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.bash"
xvfb_setup "$1" xdotool
/usr/bin/python3 -c "import Xlib" 2>/dev/null || skip "python3-xlib is not installed"

mkfifo input
"$interpreter" < input > output &
interpreter_pid=$!
exec 3> input
printf '10 mode 13: box 10, 10, 100, 100, 3\n20 goto 20\nrun\n' >&3
window=$(timeout 10 xdotool search --sync --onlyvisible --name Morvenix 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "no window opened"

# What a window manager sends when the user closes the window.
/usr/bin/python3 - "$window" <<'PY' || fail "the close request could not be sent"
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

printf 'config a, b, c, d, e: print "mode"; b\nquit\n' >&3
exec 3>&-
wait "$interpreter_pid"
interpreter_pid=
grep -q '^Break in 20\.$' output || fail "closing the window did not break the program"
grep -q '^mode3$' output || fail "graphics are not back in text mode"
poll bash -c "! xdotool search --onlyvisible --name Morvenix >/dev/null 2>&1" || fail "the window is still open"
echo "graphics_window_close: passed"
