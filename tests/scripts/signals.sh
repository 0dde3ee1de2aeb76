#!/usr/bin/env bash
# Signals from outside: SIGTERM, SIGHUP, SIGQUIT and a fatal signal end the interpreter with
# the terminal restored and the program's file written out; SIGTSTP and SIGCONT leave and
# re-enter the screen.
set -u

test_name=signals
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
tmux_setup "$@"

# A program that writes a line into a file (kept in the file's buffer) and waits for a key.
cat > "$work/wait.bas" <<'BAS'
10 open #1, "w", "kept.txt"
20 print #1, "written before the signal"
30 print "waiting"
40 k = getkey()
BAS

# Standard input stays open while a sleep holds it; the sleep is ended with the test.
sleepers=()
trap 'kill "${sleepers[@]}" 2>/dev/null; tmux_ kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
held_input() { mkfifo "$work/in.$1"; (printf '%s' "$2"; exec sleep 30) > "$work/in.$1" & sleepers+=($!); }

kept_whole() { [ "$(cat "$work/kept.txt" 2>/dev/null)" = "written before the signal" ]; }

# Stream backend: the signal ends the wait, the file keeps its line, the status is the
# signal's.
for sig in TERM HUP QUIT; do
    rm -f "$work/kept.txt"
    held_input "$sig" $'run\n'
    (cd "$work" && exec "$binary" wait.bas < "in.$sig" > stream.out 2>&1) &
    pid=$!
    poll grep -q '^waiting$' "$work/stream.out" || fail "stream: the program did not start ($sig)"
    kill -"$sig" "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    [ "$status" -ge 128 ] || fail "stream: SIG$sig gave status $status"
    kept_whole || fail "stream: SIG$sig lost the file's buffered line"
done

# A running loop reads no input; the signal still ends it promptly.
held_input loop $'10 goto 10\nrun\n'
(cd "$work" && exec "$binary" < in.loop > loop.out 2>&1) &
pid=$!
sleep 0.3
kill -TERM "$pid"
poll bash -c "! kill -0 $pid 2>/dev/null" || fail "stream: SIGTERM did not end a running loop"
wait "$pid" 2>/dev/null

# Terminal backend.
start_in_pane() {
    tmux_ kill-session -t "$session" >/dev/null 2>&1
    rm -f "$work/kept.txt" "$work/pid"
    start_pane "echo \$\$ > pid; exec sh -c '\"$binary\" wait.bas; echo exit-status=\$?; stty -a | tr \" ;\" \"\\n\\n\" | grep -xE -- \"-?(icanon|echo)\" | tr \"\\n\" \" \"; echo; sleep 60'"
    wait_for_last '>' "prompt"
}
interpreter_pid() { pgrep -P "$(cat "$work/pid")" -x morvenix | head -n 1; }
check_restored() {
    local what=$1
    wait_for '^exit-status=' "$what ends the interpreter"
    modes=$(screen | grep -xE '(-?(icanon|echo) ?)+' | head -n 1)
    for mode in icanon echo; do
        printf '%s\n' $modes | grep -qx "$mode" || fail "$what: terminal modes not restored: '$modes'"
    done
    [ "$(tmux_ display -p -t "$session" '#{alternate_on}')" = 0 ] || fail "$what: still on the alternate screen"
    kept_whole || fail "$what: the file's buffered line is lost"
}

for sig in HUP SEGV; do
    start_in_pane
    typed 'run'
    keys Enter
    wait_for '^waiting$' "the program waits ($sig)"
    kill -"$sig" "$(interpreter_pid)"
    check_restored "SIG$sig"
done

# Stopped from outside, the terminal gets its own screen back; continued, ours returns.
start_in_pane
pid=$(interpreter_pid)
kill -TSTP "$pid"
poll bash -c "[ \"\$(tmux -L '$socket' display -p -t '$session' '#{alternate_on}')\" = 0 ]" ||
    fail "SIGTSTP: the alternate screen is still shown"
kill -CONT "$pid"
poll bash -c "[ \"\$(tmux -L '$socket' display -p -t '$session' '#{alternate_on}')\" = 1 ]" ||
    fail "SIGCONT: the interpreter's screen is not back"
typed 'print 6*7'
keys Enter
wait_for '^42$' "typing works after SIGCONT"
echo "$test_name: passed"
