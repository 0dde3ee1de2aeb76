#!/usr/bin/env bash
# A reader that closes the transcript early: the interpreter's failed writes are ignored,
# the program runs to its end, and the session ends at the end of input with status 0.
# Usage: stream_output_closed.sh path/to/morvenix
set -u
interpreter=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "stream_output_closed: FAIL: $*" >&2; exit 1; }

# Enough output to fill the pipe long after the reader has gone.
printf '10 for i = 1 to 5000\n20 print i; " lines of output"\n30 next i\n40 open #1, "w", "done.txt"\n50 print #1, "finished"\n60 close #1\nrun\nshell "yes 2> yes.txt | head -n 1 > shell.txt"\n' |
    "$interpreter" | head -c 10 > /dev/null
status=${PIPESTATUS[1]}
[ "$status" = 0 ] || fail "the interpreter ended with status $status"
[ "$(cat done.txt 2>/dev/null)" = finished ] || fail "the program did not run to its end"
# Commands started by shell still end quietly at a closed pipe, by the signal.
[ "$(cat shell.txt 2>/dev/null)" = y ] || fail "the shell command did not run"
[ -f yes.txt ] && [ ! -s yes.txt ] || fail "yes in the shell command reported: $(cat yes.txt)"
echo "stream_output_closed: ok"
