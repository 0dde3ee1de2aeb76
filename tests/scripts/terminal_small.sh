#!/usr/bin/env bash
# A terminal smaller than the 80x25 screen shows the part around the cursor: the prompt and
# the line being typed stay in view, and a resize redraws at once.
set -u

test_name=terminal_small
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

(cd "$work" && tmux_ new-session -d -s "$session" -x 60 -y 15 "'$binary'; sleep 60") ||
    fail "tmux could not start the interpreter"
wait_for_last '>' "first prompt"

# Twenty lines of output put the cursor on screen row 21, below the 15 visible rows.
typed 'for i = 1 to 20: print "line"; i: next i'
keys Enter
wait_for '^line20$' "the last output line is in view"
typed 'print "typed"'
wait_for_last '> print "typed"' "the line being typed is in view"
keys Enter
wait_for '^typed$' "its output"
wait_for_last '>' "the prompt after it"

# Typing past the right edge: the part around the cursor moves right, and back at Enter.
typed 'rem abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijXYZ'
wait_for 'hijXYZ$' "the end of a line typed past column 60 is in view"
keys Enter
wait_for_last '>' "the prompt at the left edge again"

# Growing the terminal to the whole screen shows the top rows again at once.
tmux_ resize-window -t "$session" -x 80 -y 25
wait_for "^> for i = 1 to 20" "the first typed line after the resize"
wait_for '^line1$' "the first output line after the resize"
echo "$test_name: passed"
