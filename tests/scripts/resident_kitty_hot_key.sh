#!/usr/bin/env bash
# The default hot key, left Shift + Ctrl + B, needs a terminal that reports modifier keys
# (the kitty keyboard protocol). tmux has no such protocol, so its answer to the query and
# the key events are typed into the pane as the bytes such a terminal would send.
# Usage: resident_kitty_hot_key.sh path/to/morvenix
set -u

test_name=resident_kitty_hot_key
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

start_pane "env SHELL=/bin/sh PS1='sh\$ ' '$binary'; echo exit-status=\$?; sleep 60"
wait_for_last '>' "first prompt"
# The answer to the flags query: the protocol is there.
typed $'\e[?11u'
typed 'suspend'
keys Enter
wait_for_last 'sh$' "the shell after suspend"

# Right Shift, Ctrl, then B after longer than a shift state would be held without modifier
# events: not the hot key, so the shell gets Ctrl+B.
typed $'\e[57447;2u\e[57442;6u'
sleep 0.3
typed $'\e[98;6u\e[98;6:3u\e[57442;2:3u\e[57447;1:3u'
wait_for '^sh\$ \^B$' "right Shift + Ctrl + B reaches the shell as Ctrl+B"

# Left Shift, Ctrl, B: the pop-up.
typed $'\e[57441;2u\e[57442;6u'
sleep 0.3
typed $'\e[98;6u\e[98;6:3u\e[57442;2:3u\e[57441;1:3u'
wait_for_last '>' "left Shift + Ctrl + B pops the interpreter up"
# Keys typed as kitty events reach the prompt; their releases type nothing.
typed $'\e[112u\e[112;1:3u\e[114u\e[105u\e[110u\e[116u\e[32u\e[55u\e[13u'
wait_for '^7$' "a line typed as kitty key events"
typed 'suspend'
keys Enter
wait_for_last 'sh$ ^B' "the shell's screen back"
keys C-u
typed 'exit 5'
keys Enter
wait_for '^exit-status=5$' "the shell's exit status"
echo "$test_name: ok"
