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

mkfifo input
"$interpreter" < input > output &
pid=$!
exec 3> input
printf 'print "start"\n' >&3
sleep 0.5
kill -INT "$pid"
sleep 0.5
grep -q 'Break$' output || fail "no Break while waiting for a line: $(cat output)"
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
