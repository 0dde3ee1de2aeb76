#!/usr/bin/env bash
# A SIGINT while the interpreter waits for a typed line is a Ctrl-C typed then: Break is
# reported at once, and the line typed afterwards arrives whole.
# Usage: stream_interrupt.sh path/to/morvenix
set -u
interpreter=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "stream_interrupt: FAIL: $*" >&2; exit 1; }
# Up to five seconds for a line matching the pattern to appear in the output.
wait_for() {
    for _ in $(seq 50); do
        grep -q "$1" output && return 0
        sleep 0.1
    done
    fail "$2: $(cat output)"
}

mkfifo input
"$interpreter" < input > output &
pid=$!
exec 3> input
printf 'print "start"\n' >&3
wait_for '^start$' "the first line did not run"
sleep 0.2
kill -INT "$pid"
wait_for 'Break$' "no Break while waiting for a line"
printf 'print "end"\n' >&3
exec 3>&-
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "the interpreter ended with status $status"
expected='Morvenix, Version 2.2
> print "start"
start
> Break
> print "end"
end
> '
[ "$(cat output)" = "$expected" ] || fail "unexpected session: $(cat output)"
echo "stream_interrupt: ok"
