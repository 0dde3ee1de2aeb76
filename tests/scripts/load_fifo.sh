#!/usr/bin/env bash
# load, merge, chain and a file argument of a named pipe read it as a file once it has a
# writer, however late the writer comes; with none, the wait never hangs: a Break (SIGINT
# in the stream backend) ends it with the Break error, and the program stays as it was.
# Usage: load_fifo.sh path/to/morvenix
set -u
interpreter=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "load_fifo: FAIL: $*" >&2; exit 1; }
# Up to five seconds for a line matching the pattern to appear in the output.
wait_for() {
    for _ in $(seq 50); do
        grep -q -- "$1" output && return 0
        sleep 0.1
    done
    fail "$2: $(cat output)"
}
# A session whose lines are all given at once; it must end on its own within ten seconds.
session() {
    printf '%s\n' "$@" | timeout 10 "$interpreter" > output 2>&1
    local status=$?
    [ "$status" = 0 ] || fail "the session ended with status $status: $(cat output)"
}
expect_session() {
    [ "$(cat output)" = "Morvenix, Version 2.2
$1" ] || fail "$2: $(cat output)"
}

mkfifo pipe.bas
# A writer that comes only after the load has started waiting; one already there; one
# that opens and closes without a word (an empty file); and chain from a running program.
(sleep 0.5; printf '10 print "late"\n' > pipe.bas) &
session 'load pipe' 'list'
expect_session '> load pipe
> list
10 print "late"
> ' "load of a pipe whose writer comes late"
wait
printf '20 print "there"\n' > pipe.bas &
session '10 print "kept"' 'merge pipe' 'list'
expect_session '> 10 print "kept"
> merge pipe
> list
10 print "kept"
20 print "there"
> ' "merge of a pipe with a writer"
wait
(sleep 0.3; exec 3> pipe.bas; sleep 0.3; exec 3>&-) &
session '10 print "kept"' 'merge pipe' 'list'
expect_session '> 10 print "kept"
> merge pipe
> list
10 print "kept"
> ' "merge of a pipe whose writer sends nothing"
wait
(sleep 0.3; printf '10 print "chained"\n' > pipe.bas) &
session '10 chain "pipe"' 'run'
expect_session '> 10 chain "pipe"
> run
chained
> ' "chain of a pipe"
wait

# A file argument is loaded the same way: the shell's <(...) names a pipe, extension or none.
out=$(timeout 10 "$interpreter" <(sleep 0.3; printf '10 print "argument"\nrun\n') < /dev/null)
[ "$out" = "Morvenix, Version 2.2
argument
> " ] || fail "a pipe as a file argument: $out"

# No writer at all: a SIGINT ends each wait as a Break, at the prompt and in a program
# (where ON ERROR takes it), and the session goes on with its program unchanged.
mkfifo input
"$interpreter" < input > output 2>&1 &
pid=$!
exec 3> input
printf '10 on error goto 100\n20 chain "pipe"\n30 end\n100 print "error "; err(): resume 30\n' >&3
printf 'load pipe\n' >&3
wait_for '^> load pipe$' "the load did not start"
sleep 0.3
kill -INT "$pid"
wait_for '^Break$' "no Break while load waited for a writer"
printf 'run\n' >&3
wait_for '^> run$' "the run did not start"
sleep 0.3
kill -INT "$pid"
wait_for '^error 24$' "no trapped Break while chain waited for a writer"
printf 'list 10\n' >&3
exec 3>&-
timeout 10 tail --pid="$pid" -f /dev/null || fail "the interpreter did not end"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "the interpreter ended with status $status"
expect_session '> 10 on error goto 100
> 20 chain "pipe"
> 30 end
> 100 print "error "; err(): resume 30
> load pipe
Break
> run
error 24
> list 10
10 on error goto 100
> ' "a Break while waiting for a writer"

# Where start-up waits for the writer of a file argument, a Break ends the process as a
# file that cannot be read.
"$interpreter" pipe < /dev/null > output 2>&1 &
pid=$!
sleep 0.5
kill -INT "$pid"
timeout 10 tail --pid="$pid" -f /dev/null || fail "start-up went on waiting after a Break"
wait "$pid"
status=$?
[ "$status" = 1 ] || fail "start-up after a Break ended with status $status"
expect_session 'Break
Cannot open pipe.bas for reading.' "a Break at start-up"
echo "load_fifo: ok"
