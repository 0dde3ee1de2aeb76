#!/usr/bin/env bash
# Signals from outside: every signal whose default ends a process (a request to end, a
# timer, a CPU limit, a fatal one) still ends the interpreter that way, with the terminal
# restored and the program's file written out; a command run by `shell` is told and waited
# for first. SIGTSTP and SIGCONT leave and re-enter the screen.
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
held_input() { rm -f "$work/in.$1"; mkfifo "$work/in.$1"; (printf '%s' "$2"; exec sleep 30) > "$work/in.$1" & sleepers+=($!); }

# A command started in the background of a shell without job control has SIGINT and SIGQUIT
# ignored, and a signal the process was started with ignored stays ignored (as under nohup):
# the interpreter is started with every signal at its default, as a terminal would start it.
as_started() { exec env --default-signal "$@"; }

kept_whole() { [ "$(cat "$work/kept.txt" 2>/dev/null)" = "written before the signal" ]; }

# Stream backend: the signal ends the wait, the file keeps its line, the status is the
# signal's.
for sig in TERM HUP QUIT; do
    rm -f "$work/kept.txt"
    held_input "$sig" $'run\n'
    (cd "$work" && as_started "$binary" wait.bas < "in.$sig" > stream.out 2>&1) &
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
(cd "$work" && as_started "$binary" < in.loop > loop.out 2>&1) &
pid=$!
sleep 0.3
kill -TERM "$pid"
poll bash -c "! kill -0 $pid 2>/dev/null" || fail "stream: SIGTERM did not end a running loop"
wait "$pid" 2>/dev/null

# A signal started ignored (nohup) stays ignored.
held_input nohup $'run\n'
(cd "$work" && trap '' HUP && exec "$binary" wait.bas < in.nohup > nohup.out 2>&1) &
pid=$!
poll grep -q '^waiting$' "$work/nohup.out" || fail "stream: the program did not start (nohup)"
kill -HUP "$pid"
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "stream: a SIGHUP ignored from the start ended the interpreter"
kill -TERM "$pid"
wait "$pid" 2>/dev/null

# A command run by `shell` is told of a request to end (its process group too, when it has
# one of its own), given a moment, then killed; only then does the interpreter end, as the
# signal says. The sleeps have lengths of this run's own (@ in a case), so that no other
# sleep is taken for one left behind.
nap=$((7000 + $$ % 1000))
ours() { pgrep -f "^sleep $nap[0-9]\$" >/dev/null; }
while IFS='|' read -r sig command; do
    [ -n "$sig" ] || continue
    command=${command//@/$nap}
    printf '10 print "waiting"\n20 shell("%s")\n30 print "went on"\n' "$command" > "$work/command.bas"
    held_input "command.$sig" $'run\n'
    (cd "$work" && as_started "$binary" command.bas < "in.command.$sig" > command.out 2>&1) &
    pid=$!
    poll grep -q '^waiting$' "$work/command.out" || fail "stream: the program did not start ($command)"
    sleep 0.3
    started=$(date +%s%N)
    kill -"$sig" "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$status" = $((128 + $(kill -l "$sig"))) ] || fail "stream: SIG$sig during '$command' gave status $status"
    [ "$took" -lt 3000 ] || fail "stream: SIG$sig during '$command' took $took ms to end the interpreter"
    ! grep -q 'went on' "$work/command.out" || fail "stream: the program went on after SIG$sig"
    ! ours || fail "stream: '$command' outlived SIG$sig"
done <<'CASES'
TERM|sleep @1
HUP|echo started; exec sleep @2
TERM|trap '' TERM; exec sleep @3
TERM|exec setsid sh -c 'sleep @4 & exec sleep @5'
USR1|sleep @6
CASES

# Terminal backend. The pane runs the program (after a setting of its shell, if given),
# then shows the status and the terminal modes it was given back.
start_in_pane() {
    local program=${1:-wait.bas} setting=${2:-true}
    tmux_ kill-session -t "$session" >/dev/null 2>&1
    rm -f "$work/kept.txt" "$work/pid"
    start_pane "echo \$\$ > pid; exec sh -c 'ulimit -c 0; $setting; \"$binary\" $program; echo exit-status=\$?; stty -a | tr \" ;\" \"\\n\\n\" | grep -xE -- \"-?(icanon|echo)\" | tr \"\\n\" \" \"; echo; sleep 60'"
    wait_for_last '>' "prompt"
}
interpreter_pid() { pgrep -P "$(cat "$work/pid")" -x morvenix | head -n 1; }
# The status the signal gives, the modes, the normal screen, the cursor shown, the file.
check_restored() {
    local what=$1 sig=$2
    wait_for '^exit-status=' "$what ends the interpreter"
    screen_has "^exit-status=$((128 + $(kill -l "$sig")))\$" ||
        fail "$what: not ended as SIG$sig ends a process"
    modes=$(screen | grep -xE '(-?(icanon|echo) ?)+' | head -n 1)
    for mode in icanon echo; do
        printf '%s\n' $modes | grep -qx "$mode" || fail "$what: terminal modes not restored: '$modes'"
    done
    [ "$(tmux_ display -p -t "$session" '#{alternate_on}')" = 0 ] || fail "$what: still on the alternate screen"
    [ "$(tmux_ display -p -t "$session" '#{cursor_flag}')" = 1 ] || fail "$what: the cursor is hidden"
    kept_whole || fail "$what: the file's buffered line is lost"
}

for sig in HUP SEGV USR1 USR2 ALRM VTALRM PROF; do
    start_in_pane
    typed 'run'
    keys Enter
    wait_for '^waiting$' "the program waits ($sig)"
    kill -"$sig" "$(interpreter_pid)"
    check_restored "SIG$sig" "$sig"
done

# A CPU time limit: SIGXCPU ends a running loop.
cat > "$work/spin.bas" <<'BAS'
10 open #1, "w", "kept.txt"
20 print #1, "written before the signal"
30 print "waiting"
40 goto 40
BAS
start_in_pane spin.bas 'ulimit -S -t 1'
typed 'run'
keys Enter
wait_for '^waiting$' "the loop runs (SIGXCPU)"
check_restored "a CPU time limit" XCPU

# SIGTERM during a command: the command ends first, then the interpreter, on its way out.
printf '10 open #1, "w", "kept.txt"\n20 print #1, "written before the signal"\n30 print "waiting"\n40 shell("sleep %s7")\n' "$nap" > "$work/command.bas"
start_in_pane command.bas
typed 'run'
keys Enter
wait_for '^waiting$' "the command runs"
sleep 0.3
kill -TERM "$(interpreter_pid)"
check_restored "SIGTERM during a command" TERM
! ours || fail "the command outlived SIGTERM"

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
