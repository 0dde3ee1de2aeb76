#!/usr/bin/env bash
# The resident shell in a real terminal holds its terminal and nothing else of the
# interpreter's: not a file the program has open, not a file the interpreter itself was
# started with.
# Usage: resident_shell_files.sh path/to/morvenix
set -u

test_name=resident_shell_files
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

start_pane "env SHELL=/bin/sh PS1='sh\$ ' '$binary' 9>outside.txt; sleep 60"
wait_for_last '>' "first prompt"
typed 'open #1, "w", "inside.txt"'
keys Enter
wait_for_last '>' "the prompt after open"
typed 'suspend 1, 59, 0'
keys Enter
wait_for_last 'sh$' "the shell's prompt after suspend"
# What each of the shell's files is: its terminal (also as /dev/tty, which an interactive
# shell opens for job control), and the pipe of this very command line.
typed 'ls -l /proc/$$/fd | sed -n "s/.* -> /held: /p"; echo listed'
keys Enter
wait_for '^listed$' "the list of the shell's files"
screen_has '^held: /dev/pts/' || fail "the shell does not hold its terminal"
others=$(screen | grep '^held: ' | grep -vE '^held: (/dev/pts/[0-9]+|/dev/tty|pipe:\[[0-9]+\])$')
[ -z "$others" ] || fail "the shell holds files of the interpreter's: $others"
echo "$test_name: ok"
