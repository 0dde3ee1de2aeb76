#!/usr/bin/env bash
# A graphics server that stops answering does not hold the interpreter: a Break (SIGINT)
# ends the call, the program stops with "Break", and the next graphics built-in starts a
# server again. Uses the recording stand-in server, told never to answer pixel (code 12).
# Usage: graphics_server_hang.sh path/to/morvenix  (with MORVENIX_RECORDER set)
set -u
interpreter=$(realpath "$1")
recorder=${MORVENIX_RECORDER:?the recording server is named by MORVENIX_RECORDER}
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$recorder" graph.dll
fail() { echo "graphics_server_hang: FAIL: $*" >&2; echo "--- output"; cat output >&2; exit 1; }
wait_output() {
    for _ in $(seq 50); do
        grep -q -- "$1" output && return 0
        sleep 0.1
    done
    return 1
}

mkfifo input
RECORDER_HANG=12 "$interpreter" < input > output 2>&1 &
pid=$!
exec 3> input
printf '10 print "drawing"\n20 pixel 1, 1\n30 print "never"\nrun\n' >&3
# Output is flushed when input is read, so the call is known to wait once the server logs it.
for _ in $(seq 50); do grep -q '^12 ' graph.log 2>/dev/null && break; sleep 0.1; done
grep -q '^12 ' graph.log || fail "the pixel call did not reach the server"
sleep 0.3
kill -INT "$pid"
wait_output '^Break in 20\.$' || fail "a Break did not end the unanswered call"
grep -q '^drawing$' output || fail "the program's first line"
printf 'box 1, 2, 3, 4, 5\nprint "after"\nquit\n' >&3
exec 3>&-
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "status $status"
grep -q '^after$' output || fail "the session did not go on"
[ "$(grep -c '^start ' graph.log)" = 2 ] || fail "the next graphics built-in did not start a server again"
grep -q -x 'never' output && fail "the program went on after the Break"
echo "graphics_server_hang: passed"
