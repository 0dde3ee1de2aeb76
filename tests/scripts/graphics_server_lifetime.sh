#!/usr/bin/env bash
# The graphics server never outlives the interpreter, whichever way the interpreter ends,
# and holds none of its output open. Uses the recording stand-in server.
# Usage: graphics_server_lifetime.sh path/to/morvenix  (with MORVENIX_RECORDER set)
set -u
interpreter=$(realpath "$1")
recorder=${MORVENIX_RECORDER:?the recording server is named by MORVENIX_RECORDER}
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$recorder" graph.dll
fail() { echo "graphics_server_lifetime: FAIL: $*" >&2; exit 1; }
# A zombie left to an init that does not reap counts as gone.
running() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
# Up to five seconds for the process to end.
gone() {
    for _ in $(seq 50); do
        running "$1" || return 0
        sleep 0.1
    done
    return 1
}
server_pid() {
    for _ in $(seq 50); do
        [ -s graph.pid ] && { head -n 1 graph.pid; return 0; }
        sleep 0.1
    done
    fail "the server did not start"
}

# quit: the pipe after the interpreter ends at once, so the server holds none of it.
printf 'box 1, 2, 3, 4, 5\nquit\n' | timeout 10 "$interpreter" | cat > output ||
    fail "the output stayed open after quit"
grep -q '^> quit$' output || fail "unexpected output: $(cat output)"
pid=$(server_pid)
gone "$pid" || fail "the server $pid outlived quit"

# kill -9: nothing of the interpreter runs any more, yet the server ends.
rm -f graph.pid
mkfifo input
"$interpreter" < input > output &
interpreter_pid=$!
exec 3> input
printf 'moveto 1, 2\n' >&3
pid=$(server_pid)
running "$pid" || fail "the server ended while the interpreter ran"
kill -9 "$interpreter_pid"
wait "$interpreter_pid" 2>/dev/null
gone "$pid" || fail "the server $pid outlived kill -9 of the interpreter"
exit 0
