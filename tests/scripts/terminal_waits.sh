#!/usr/bin/env bash
# Waits in the terminal backend that must not hold the keyboard up:
# - a graphics call the server does not answer still reads keys, so Ctrl-C breaks it;
# - a paste far past the line limit is refused with one beep, not a beep a key, so what is
#   typed after it (Enter, a command, a Ctrl-C) is answered at once; keys typed into the
#   graphics window past a full type-ahead ring are dropped with one beep too;
# - leaving a graphics mode for text mode blanks the screen, as the PC's mode set does.
# Usage: terminal_waits.sh path/to/morvenix
set -u

test_name=terminal_waits
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"
[ -x "$(dirname "$binary")/graph.dll" ] || { echo "$test_name: skipped: no graph.dll is built"; exit 77; }

server=""
xvfb_pid=""
first_socket=$socket
# The server leaves its parent as it starts; a stopped one is let go and ended whatever
# the outcome.
cleanup() {
    [ -n "$server" ] && { kill -CONT "$server"; kill "$server"; } 2>/dev/null
    tmux_ kill-server >/dev/null 2>&1
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$first_socket"-*
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Each session in a fresh pane, on a tmux server of its own (a new one on the socket of
# one that is ending may find it still there): the interpreter, then a shell line that
# keeps the screen. The graphics are off-screen unless a display is given.
session_no=0
new_session() {
    local graphics=${2:-SDL_VIDEODRIVER=offscreen}
    tmux_ kill-server >/dev/null 2>&1
    session_no=$((session_no + 1))
    socket=$first_socket-$session_no
    start_pane "env -u SDL_VIDEODRIVER $graphics terminal_waits_run=$$.$session_no '$binary'; sleep 60"
    wait_for '^Morvenix, Version 2\.2$' "$1: banner"
    wait_for_last '>' "$1: first prompt"
}

enter_lines() {
    for line in "$@"; do
        typed "$line"
        keys Enter
    done
}

# The graphics server of the current session: the graph.dll process with its mark that
# leads a session of its own (the first process, which ends, does not).
find_server() {
    server=""
    for p in $(pgrep -f '^graph\.dll '); do
        [ "$(ps -o sid= -p "$p" | tr -d ' ')" = "$p" ] || continue
        { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qx "terminal_waits_run=$$.$session_no" &&
            server=$p
    done
    [ -n "$server" ]
}

# 1. A stopped server: Ctrl-C typed at the terminal breaks the drawing loop waiting on it.
new_session "stopped server"
enter_lines '10 mode 13' '20 pixel rnd()*320, rnd()*200' '30 goto 20' run
poll find_server || fail "no graphics server started"
sleep 0.3
kill -STOP "$server"
sleep 0.5
keys C-c
wait_for '^Break in (20|30)\.$' "Ctrl-C did not break the call the server does not answer"
wait_for_last '>' "prompt after the Break"
kill -CONT "$server" && kill "$server"
server=""
# The next graphics built-in starts a server again.
enter_lines 'mode 13: config a, b, c, d, e: mode 3: print "mode"; b'
wait_for '^mode13$' "a new server after the stopped one"

# 2. Pastes far past the line limit: the first keys are taken, the rest refused with one
# beep (or a few, on a slow machine), not one a key: at 80 ms a beep, 3000 refused keys
# would hold up what follows the paste for minutes.
head -c 3000 /dev/zero | tr '\0' q > "$work/letters"
{ printf 'print 12345'; head -c 3000 /dev/zero | tr '\0' ' '; } > "$work/command"
paste() {
    tmux_ load-buffer -b paste "$work/$1" && tmux_ paste-buffer -d -b paste -t "$session" ||
        fail "the paste could not be made"
}
# The terminal's output from here on, to count its bells: a burst of refused keys beeps,
# but not for each key.
listen() { tmux_ pipe-pane -t "$session" -o "cat >> '$work/output.$session_no'"; }
few_bells() {
    local rung
    rung=$(tr -cd '\a' < "$work/output.$session_no" | wc -c)
    [ "$rung" -ge 1 ] && [ "$rung" -le 3 ] || fail "$1: $rung beeps for one burst of keys"
}

new_session "paste at input"
enter_lines '10 line input a$' '20 print len(a$)' run
wait_for_last '> run' "the program waits for its line"
listen
paste letters
keys Enter
wait_for '^128$' "the input line does not hold the first 128 keys of the paste"
wait_for_last '>' "prompt after the pasted input"
enter_lines 'print "alive"'
wait_for '^alive$' "the session does not answer after the pasted input"
few_bells "paste at input"

new_session "paste at the command line"
listen
paste command
keys Enter
wait_for '^12345$' "the command line does not run the first keys of the paste"
enter_lines 'print "alive"'
wait_for '^alive$' "the session does not answer after the pasted command line"
few_bells "paste at the command line"

new_session "Ctrl-C after a paste"
enter_lines '10 line input a$' '20 print "never"' run
wait_for_last '> run' "the program waits for its line"
paste letters
keys C-c
wait_for 'Break in 10\.$' "Ctrl-C after the paste does not break the input"
wait_for_last '>' "prompt after the Break"
screen_has '^never$' && fail "the program went on after the Break"

# 3. Back in text mode from a graphics mode the screen is blank: the text printed over the
# picture, and what was there before, are gone, and the next text starts at the top.
new_session "leaving graphics"
enter_lines '10 mode 13' '20 print "in graphics"' '30 mode lookup("default")' '40 print "back"' run
wait_for '^back$' "the program does not print after leaving graphics"
wait_for_last '>' "prompt after the program"
[ "$(screen | head -n 1)" = back ] || fail "the text after leaving graphics is not at the top"
screen_has 'in graphics|> run' && fail "the screen was not cleared on leaving graphics"

# 4. Keys typed into the window while the program reads none: those the full type-ahead
# ring cannot take are dropped with one beep for the burst, and Ctrl-C still breaks.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    poll test -s "$work/display" || fail "Xvfb did not start"
    display=:$(head -n 1 "$work/display")
    new_session "keys into the window" "DISPLAY=$display"
    enter_lines '10 mode 13' '20 goto 20' run
    window=$(DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name Morvenix 2>/dev/null | head -n 1)
    [ -n "$window" ] || fail "no window opened"
    listen
    DISPLAY=$display xdotool windowfocus --sync "$window" 2>/dev/null
    DISPLAY=$display xdotool type --window "$window" --delay 5 "$(head -c 60 "$work/letters")" ||
        fail "the keys could not be typed into the window"
    keys C-c
    wait_for '^Break in 20\.$' "Ctrl-C did not break the program behind the window's keys"
    few_bells "keys into the window"
else
    echo "$test_name: keys into the window are not tried: Xvfb or xdotool is not installed"
fi

echo "$test_name: passed"
