#!/usr/bin/env bash
# Leaving the terminal: the answer to the query sent at start reaches neither a command run
# by `shell` nor the user's shell after the interpreter has ended, however early it ends.
set -u

test_name=terminal_exit
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

# Each program runs in a fresh pane; once it has ended, the pane's shell reads the next line
# typed there and shows its bytes in hex, as the user's shell would get them.
run_case() {
    local what=$1 program=$2
    printf '%s\n' "$program" > "$work/case.bas"
    tmux_ kill-session -t "$session" >/dev/null 2>&1
    start_pane "exec sh -c '\"$binary\" case.bas; echo exit-status=\$?; IFS= read -r line; printf \"next=%s\\n\" \"\$(printf %s \"\$line\" | od -An -tx1 | tr -d \" \\n\")\"; sleep 60'"
    wait_for 'exit-status=' "$what: the interpreter ends"
    sleep 0.3   # a stray answer, if any, would be in by now
    typed 'ok'
    keys Enter
    # "ok" alone: 6f 6b.
    wait_for '^next=' "$what: the shell reads its next line"
    screen_has '^next=6f6b$' || fail "$what: the shell's next line holds more than what was typed"
    ! screen_has '1;2c' || fail "$what: the terminal's answer was echoed"
}

run_case "quit at once" 'quit'
run_case "a line printed, then quit" $'print "hi"\nquit'
run_case "an error, then quit" $'print 1/0\nquit'

# A command that reads the terminal gets what is typed to it and nothing else.
printf '%s\n' 'shell("read x; echo got=[$x]")' 'quit' > "$work/case.bas"
tmux_ kill-session -t "$session" >/dev/null 2>&1
start_pane "exec sh -c '\"$binary\" case.bas; echo exit-status=\$?; sleep 60'"
sleep 0.5
typed 'typed'
keys Enter
wait_for '^got=' "the command reads a line"
screen_has '^got=\[typed\]$' || fail "the command's line holds more than what was typed"
wait_for '^exit-status=0$' "quit after the command"
echo "$test_name: passed"
