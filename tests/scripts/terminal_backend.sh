#!/usr/bin/env bash
# The terminal backend seen from a real terminal: the interpreter runs in a detached 80x25
# tmux pane, keys go in with send-keys, and the drawn screen comes back with capture-pane.
# Usage: terminal_backend.sh path/to/morvenix
set -u

test_name=terminal_backend
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

# After the interpreter ends, the pane's shell reports its status and the terminal modes
# it was given back, then stays so the screen can be read.
# A 16-colour terminal, whose codes the checks below expect (tmux itself says 256).
start_pane "env -u COLORTERM TERM=xterm '$binary'; echo exit-status=\$?; stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo)' | tr '\n' ' '; echo; sleep 60"

wait_for '^Morvenix, Version 2\.2$' "banner"
wait_for_last '>' "first prompt"

typed 'print 2+3'
keys Enter
wait_for '^5$' "print 2+3 shows 5"
wait_for_last '>' "prompt after print"

# A line typed faster than it is read holds more keys than the ring: none may be lost.
typed 'print "abcdefghijklmnopqrstuvwxyz0123456789"'
keys Enter
wait_for '^abcdefghijklmnopqrstuvwxyz0123456789$' "a line longer than the type-ahead ring"
wait_for_last '>' "prompt after the long line"

# Backspace erases the last character; Esc the whole typed line.
typed 'abc'
wait_for_last '> abc' "echo of typed letters"
keys BSpace
wait_for_last '> ab' "Backspace erases the c"
keys Escape
wait_for_last '>' "Esc erases the typed line"

# Foreground 4 is PC red, which the terminal shows as ANSI red (SGR 31).
typed 'foreground 4: print "x"'
keys Enter
wait_for '^x$' "the red x"
esc=$(printf '\033')
red_x=0
while IFS= read -r line; do
    plain=$(printf '%s' "$line" | sed "s/${esc}\[[0-9;]*m//g")
    if [ "$plain" = "x" ] && printf '%s' "$line" | grep -qE "${esc}\[([0-9;]*;)?31(;[0-9;]*)?m"; then
        red_x=1
    fi
done < <(screen -e)
[ "$red_x" = 1 ] || fail "x is not drawn with the red foreground escape (SGR 31)"
typed 'foreground 7'
keys Enter
wait_for_last '>' "prompt after foreground 7"

# Keys without a character reach getkey as scan code x 256.
typed '10 k = getkey(): print k'
keys Enter
wait_for_last '>' "prompt after storing line 10"
check_key() {
    local key=$1 code=$2
    typed 'run'
    keys Enter
    wait_for_last '> run' "run for $key"
    sleep 0.2
    keys "$key"
    wait_for "^$code\$" "getkey gives $code for $key"
    wait_for_last '>' "prompt after getkey for $key"
}
check_key Up 18432
check_key F1 15104
check_key Escape 283
check_key Left 19200
check_key F10 17408

# Dos mode writes through DOS, which moves only the BIOS cursor and expands tabs to the
# next multiple of 8; back in direct mode the console goes on below what DOS wrote instead
# of over it.
typed 'type 2'
keys Enter
wait_for_last '>' "prompt in dos mode"
typed 'print "through";chr(9);"dos"'
keys Enter
wait_for '^through dos$' "dos mode output"
typed 'print 1,2'
keys Enter
wait_for '^1       2$' "a tab in dos mode output"
typed 'x = type(0): print "direct again"'
keys Enter
wait_for '^direct again$' "direct output after dos mode"
screen | grep -A1 -x '1       2' | grep -q '^> x = type(0)' ||
    fail "the line typed after dos output is not below it"
screen | grep -A1 -x '> x = type(0): print "direct again"' | grep -qx 'direct again' ||
    fail "direct output does not follow the last dos line"
wait_for_last '>' "prompt after dos mode"

# Ctrl-C at the prompt is the Break key.
keys C-c
wait_for 'Break' "Ctrl-C at the prompt reports Break"
wait_for_last '>' "prompt after Break"

# In dos mode DOS reads the line; Ctrl-C there is a Break at once, not at the next line.
typed 'type 2'
keys Enter
wait_for_last '>' "prompt in dos mode again"
typed 'abc'
keys C-c
wait_for '^> abc\^C$' "DOS echoes the Ctrl-C"
screen | grep -A1 -x '> abc^C' | grep -qx 'Break' || fail "Ctrl-C in dos mode does not report Break"
typed 'x = type(0)'
keys Enter
wait_for_last '>' "prompt after leaving dos mode"

# What a shell command writes is drawn at the cursor, and output goes on below it.
typed 'print "ab";: shell "echo from the shell": print "c"'
keys Enter
wait_for '^abfrom the shell$' "the shell command's output on the screen"
wait_for '^c$' "the output after the shell command"
screen | grep -A1 -x 'abfrom the shell' | grep -qx 'c' || fail "output after shell is not below the command's"
wait_for_last '>' "prompt after shell"

# A loop that reads no keys breaks on Ctrl-C even behind a full type-ahead ring.
typed 'new'
keys Enter
typed '10 goto 10'
keys Enter
typed 'run'
keys Enter
sleep 0.3
typed 'abcdefghijklmnopqrs'
keys C-c
wait_for '^Break in 10\.$' "Ctrl-C behind a full type-ahead ring breaks the loop"
wait_for_last '>' "prompt after the break, the keys typed ahead gone"

typed 'quit'
keys Enter
wait_for '^exit-status=' "the interpreter ends at quit"
# The session's last screen stays on the terminal's normal screen.
screen | grep -qx '> quit' || fail "the session's text is gone after quit"
wait_for '^exit-status=0$' "quit ends with status 0"
modes=$(screen | grep -xE '(-?(icanon|echo) ?)+' | head -n 1)
for mode in icanon echo; do
    printf '%s\n' $modes | grep -qx "$mode" || fail "terminal modes not restored after quit: '$modes'"
done
[ "$(tmux_ display -p -t "$session" '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after quit"

echo "terminal_backend: ok"
exit 0
