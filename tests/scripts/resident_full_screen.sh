#!/usr/bin/env bash
# Full-screen programs in the resident shell, in a real terminal. A program hides the cursor
# and shows it again (CSI ?25l and ?25h); the pop-up over a hidden cursor has a cursor of its
# own with the user's shape; the shell's choice comes back after the pop-up and after quit;
# the terminal is left with its cursor shown when the shell ends with it hidden. A program on
# the alternate screen gives the shell's screen back when it leaves it.
# Usage: resident_full_screen.sh path/to/morvenix
set -u

test_name=resident_full_screen
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

# "1" while the pane shows its cursor, "0" while it is hidden.
cursor_shown() { tmux_ display -p -t "$session" '#{cursor_flag}'; }
cursor_is() { [ "$(cursor_shown)" = "$1" ]; }
wait_cursor() { poll cursor_is "$1" || fail "$2 (cursor_flag is $(cursor_shown), wanted $1)"; }
# Held for a while, not just once: a redraw must not bring the other state back.
holds_cursor() {
    wait_cursor "$1" "$2"
    sleep 0.3
    cursor_is "$1" || fail "$2, then it changed (cursor_flag is $(cursor_shown))"
}

shell_line() {
    typed "$1"
    keys Enter
}

start_pane "env SHELL=/bin/sh PS1='sh\$ ' '$binary'; echo exit-status=\$?; sleep 60"
wait_for_last '>' "first prompt"
# The user's own cursor is a block, which the shell's hiding must not lose.
shell_line 'csrtop 0'
wait_for_last '>' "the prompt after csrtop 0"
shell_line 'suspend 1, 59, 0'
wait_for_last 'sh$' "the shell's prompt after suspend"
holds_cursor 1 "the shell's cursor at its prompt"

# As a full-screen program does: hidden, and moved to the last cell.
shell_line "printf '\\033[?25l\\033[25;80H'; printf '\\033[H\\033[2Jhidden\\n'"
wait_for '^hidden$' "the hiding command's output"
wait_for_last 'sh$' "the shell's prompt with its cursor hidden"
holds_cursor 0 "the shell hides its cursor"

# The pop-up gets a cursor, in the shape the user had, and gives the shell its hidden one
# back when it ends.
keys F1
wait_for_last '>' "the pop-up's prompt over the hidden cursor"
holds_cursor 1 "the pop-up's cursor over a shell that hid its own"
shell_line 'print csrtop(); ","; csrbottom()'
wait_for '^0,7$' "the pop-up's cursor shape is the user's (csrtop, csrbottom)"
shell_line 'suspend 1, 59, 0'
wait_for '^hidden$' "the shell's screen after the pop-up"
wait_for_last 'sh$' "the shell's prompt after the pop-up"
holds_cursor 0 "the shell's cursor stays hidden after the pop-up"

shell_line "printf '\\033[?25h'; echo shown"
wait_for '^shown$' "the showing command's output"
holds_cursor 1 "the shell shows its cursor again"
keys F1
wait_for_last '>' "the pop-up's prompt over the shown cursor"
shell_line 'print csrtop(); ","; csrbottom()'
wait_for '^0,7$' "the cursor shape once the shell has shown it again"
shell_line 'suspend 1, 59, 0'
wait_for_last 'sh$' "the shell's prompt after the second pop-up"
holds_cursor 1 "the shell's shown cursor after the pop-up"

# The alternate screen (CSI ?1049h and ?1049l), which the program leaves after a key.
shell_line 'clear; echo on-the-shells-screen'
wait_for '^on-the-shells-screen$' "the shell's screen before the program"
shell_line "printf '\\033[?1049h\\033[H\\033[2Jon-its-own-screen\\n'; read x; printf '\\033[?1049l'"
wait_for '^on-its-own-screen$' "the program's own screen"
screen_has '^on-the-shells-screen$' && fail "the program's screen still shows the shell's"
keys Enter
wait_for '^on-the-shells-screen$' "the shell's screen back after the program"
wait_for_last 'sh$' "the shell's prompt after the program"
screen_has '^on-its-own-screen$' && fail "the program's screen stays after it has left it"

# quit removes the interpreter in the middle of a pop-up: the shell goes on with its hidden
# cursor, and its end gives the terminal a shown one.
shell_line "printf '\\033[?25l'; echo hidden-again"
wait_for '^hidden-again$' "the second hiding command's output"
holds_cursor 0 "the shell hides its cursor again"
keys F1
wait_for_last '>' "the third pop-up's prompt"
holds_cursor 1 "the third pop-up's cursor"
shell_line 'quit'
wait_for_last 'sh$' "the shell after quit"
holds_cursor 0 "the shell's hidden cursor after quit"
shell_line 'exit 4'
wait_for '^exit-status=4$' "the process ends with the shell"
holds_cursor 1 "the terminal's cursor after the shell ended with it hidden"
echo "$test_name: ok"
