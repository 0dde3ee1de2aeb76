#!/usr/bin/env bash
# The command prompt in a real terminal: lines edited in place and recalled with Up and
# Down, the history kept across sessions in a private file in $HOME, a link planted in its
# place left alone, Ctrl-D on an empty line ending the session, the pop-up's prompt sharing
# the history, and `line input` in a program keeping the plain line editor.
# Usage: prompt_history.sh path/to/morvenix
set -u

test_name=prompt_history
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

home=$work/home
mkdir "$home"
history=$home/.morvenix_history

# Each session runs in a fresh pane with its own HOME; the pane's shell reports the status.
# Every bell the terminal is sent adds a line to $work/bells.
session() {
    local session_home=$1
    tmux_ kill-session -t "$session" >/dev/null 2>&1
    start_pane "env HOME='$session_home' SHELL=/bin/sh PS1='sh\$ ' '$binary'; echo exit-status=\$?; sleep 60"
    tmux_ set-hook -g alert-bell "run-shell 'echo bell >> $work/bells'"
    wait_for_last '>' "the first prompt"
}
bells() { [ -f "$work/bells" ] && wc -l < "$work/bells" || echo 0; }
more_bells() { [ "$(bells)" -gt "$1" ]; }
# A key that must be refused: one more bell. Refusals close together are one beep, hence
# the pause before.
refused() {
    local before
    sleep 0.4
    before=$(bells)
    keys "$1"
    poll more_bells "$before" || fail "$2 (no bell)"
}
enter() {
    typed "$1"
    keys Enter
}
repeat_key() {
    local count=$1 key=$2
    for _ in $(seq "$count"); do keys "$key"; done
}

session "$home"
[ -e "$history" ] && fail "a history file before any line was entered"
refused Up "Up with no history"

enter 'print "one"'
wait_for '^one$' "print one"
enter 'print 1+2'
enter 'print 1+2'
enter '   '
wait_for_last '>' "the prompt after an empty line"
# The line twice in a row and the blank one are not kept: the second Up is "one".
keys Up
wait_for_last '> print 1+2' "Up recalls the last line"
keys Up
wait_for_last '> print "one"' "Up again skips the repeat and the blank line"
refused Up "Up at the oldest line"
keys Down
wait_for_last '> print 1+2' "Down goes forward again"
keys Down
wait_for_last '>' "Down past the newest gives the line being typed back"

# Edited in the middle: print 1+2 becomes print 4+20.
keys Up Home
repeat_key 6 Right
keys DC
typed '4'
keys End
typed '0'
wait_for_last '> print 4+20' "the line edited in the middle"
keys Left Left Left Left BSpace
typed '  '
wait_for_last '> print  4+20' "Backspace and blanks typed before the cursor"
keys Enter
wait_for '^24$' "the edited line runs"

# A line longer than the row wraps as typed text does, and is edited across the wrap.
a76=$(printf 'a%.0s' $(seq 76))
typed "print \"$a76\""
wait_for '^aaaaa"$' "the long line wraps onto the next row"
keys Home
repeat_key 7 Right
typed 'b'
wait_for_last 'aaaaaa"' "the wrapped part moves on by one"
screen_has "^> print \"ba{70}\$" || fail "the first row of the edited long line"
keys Enter
wait_for "^ba{76}\$" "the edited long line runs"

enter 'quit'
wait_for '^exit-status=0$' "quit ends the first session"
[ "$(stat -c %a "$history")" = 600 ] || fail "the history file's mode is $(stat -c %a "$history"), not 600"
expected=$(printf '%s\n' 'print "one"' 'print 1+2' 'print  4+20' "print \"b$a76\"" 'quit')
[ "$(cat "$history")" = "$expected" ] || fail "the history file holds: $(cat "$history")"

# The next session in the same HOME recalls the last one's lines.
session "$home"
keys Up
wait_for_last '> quit' "Up in a new session recalls the last line of the one before"
keys Escape
wait_for_last '>' "Esc clears a recalled line"
keys Up Up
wait_for_last '> print  4+20' "lines of the session before, further back"
keys Enter
wait_for '^24$' "a line from the session before runs"
# line input in a program keeps the plain editor: cursor keys beep and recall nothing.
enter '10 line input a$: print "got ["; a$; "]"'
enter 'run'
wait_for_last '> run' "run for line input"
sleep 0.3
typed 'ab'
refused Left "Left in line input"
typed 'c'
refused Up "Up in line input"
keys Enter
wait_for '^got \[abc\]$' "line input gets the keys typed, the cursor keys ignored"
grep -qx 'run' "$history" || fail "run is not in the history"
grep -qx 'abc' "$history" && fail "what line input read went into the history"
# Ctrl-D on a line with text is typed; on an empty line it ends the session.
typed 'x'
keys C-d
sleep 0.3
screen_has '^exit-status=' && fail "Ctrl-D on a line with text ended the session"
keys C-u
wait_for_last '>' "Ctrl-U clears the line"
keys C-d
wait_for '^exit-status=0$' "Ctrl-D on an empty line ends the session with status 0"

# A link planted at the history's place is not followed: the session goes on without a
# file, its lines still recalled within it, and the link's target stays as it was.
linked=$work/linked
mkdir "$linked"
printf 'untouched\n' > "$work/target"
ln -s "$work/target" "$linked/.morvenix_history"
session "$linked"
enter 'print 5*5'
wait_for '^25$' "a line with the history file a link"
keys Up
wait_for_last '> print 5*5' "Up recalls within the session"
keys Enter
wait_for_last '>' "the recalled line runs"
screen | grep -c '^25$' | grep -qx 2 || fail "the recalled line did not run"
enter 'quit'
wait_for '^exit-status=0$' "the session with a linked history file ends"
[ "$(cat "$work/target")" = untouched ] || fail "the link's target was changed"
[ -L "$linked/.morvenix_history" ] || fail "the link was replaced"

# The pop-up's prompt is the same prompt, with the same history; Ctrl-D there would take
# the user's shell with it, so it is typed.
session "$home"
enter 'suspend 1, 59, 0'
wait_for_last 'sh$' "the shell after suspend"
keys F1
wait_for_last '>' "the pop-up's prompt"
keys Up
wait_for_last '> suspend 1, 59, 0' "Up in the pop-up recalls the line before it"
# A lone Esc is told from Alt only by the pause after it.
keys Escape
wait_for_last '>' "Esc clears the recalled line in the pop-up"
keys C-d
sleep 0.3
screen_has '^exit-status=' && fail "Ctrl-D in the pop-up ended the process"
keys C-u
wait_for_last '>' "Ctrl-U clears the line in the pop-up"
enter 'print 6*7'
wait_for '^42$' "the pop-up's prompt runs a line"
enter 'quit'
wait_for_last 'sh$' "the shell after quit"
enter 'exit 0'
wait_for '^exit-status=0$' "the shell ends"
[ "$(tail -n 2 "$history")" = "$(printf '%s\n' 'print 6*7' 'quit')" ] ||
    fail "the pop-up's lines are not at the history's end: $(tail -n 3 "$history")"

echo "$test_name: ok"
exit 0
