#!/usr/bin/env bash
# Resident operation in a real terminal: suspend gives the user's shell back in the same
# terminal, F1 brings the interpreter up over it with its program as it was, suspend hands
# the shell its screen back, a timer pops up by itself, and quit leaves the shell running.
# Usage: resident_shell.sh path/to/morvenix
set -u

test_name=resident_shell
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

# The pane's shell reports the status and the terminal modes it was given back.
start_pane "env SHELL=/bin/sh PS1='sh\$ ' '$binary'; echo exit-status=\$?; stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo)' | tr '\n' ' '; echo; sleep 60"

wait_for_last '>' "first prompt"
typed 'suspend 1, 59, 0'
keys Enter
wait_for_last 'sh$' "the shell's prompt after suspend"
screen_has '^Morvenix' && fail "the shell starts on a screen of its own"
typed 'echo from-the-shell'
keys Enter
wait_for '^from-the-shell$' "the shell command's output"
wait_for_last 'sh$' "the shell's prompt after its command"

# F1 pops up on a cleared window.
keys F1
wait_for_last '>' "the pop-up's prompt"
screen_has 'from-the-shell' && fail "the pop-up's window is not cleared"
typed 'print 6*7'
keys Enter
wait_for '^42$' "print 6*7 in the pop-up"

# A program that suspends itself: the pop-up ends, the shell's screen comes back, and the
# next F1 goes on after the suspend.
typed '10 print "before"'
keys Enter
typed '20 suspend 1, 59, 0'
keys Enter
typed '30 print "after the suspend"'
keys Enter
typed 'run'
keys Enter
wait_for '^from-the-shell$' "the shell's screen back after the program suspends"
screen_has '^42$' && fail "the pop-up's output stays after the screen is restored"
wait_for_last 'sh$' "the shell's prompt after the program suspends"
typed 'echo again'
keys Enter
wait_for '^again$' "the shell works after the pop-up"
keys F1
wait_for '^after the suspend$' "the parked program resumes"
wait_for_last '>' "the prompt after the resumed program ends"

# A timer pop-up about a second later, which the reason variable names.
typed 'suspend 1, 59, 0, 18, 0, why'
keys Enter
wait_for_last 'sh$' "the shell after the timed suspend"
wait_for_last '>' "the timer pops the interpreter up"
typed 'print "why="; why'
keys Enter
wait_for '^why=1$' "the timed pop-up's reason"

# quit removes the interpreter: the shell's screen comes back and the shell goes on, and
# F1 is just a key for the shell now.
typed 'quit'
keys Enter
wait_for_last 'sh$' "the shell after quit"
typed 'echo still-here'
keys Enter
wait_for '^still-here$' "the shell runs on after quit"
keys F1
sleep 0.5
screen_has '^> ' && fail "F1 after quit brings something up"
# What F1 sent the shell is erased from its line (the terminal's kill character).
keys C-u
typed 'exit 3'
keys Enter
wait_for '^exit-status=' "the process ends with the shell"
wait_for '^exit-status=3$' "the shell's exit status is the process's"
modes=$(screen | grep -xE '(-?(icanon|echo) ?)+' | head -n 1)
for mode in icanon echo; do
    case " $modes " in
        *" $mode "*) ;;
        *) fail "terminal mode $mode not restored (got '$modes')" ;;
    esac
done
echo "$test_name: ok"
