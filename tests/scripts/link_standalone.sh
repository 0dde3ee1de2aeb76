#!/usr/bin/env bash
# link end to end: the marker occurs once in the interpreter, and a linked program runs on
# its own with the expected output, exit status and file size.
set -euo pipefail
interpreter=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A second copy of the marker would make link fill in the wrong bytes.
count=$(grep -c -a pb1pb "$interpreter" || true)
[ "$count" = 1 ] || fail "marker occurs $count times in the interpreter"

cat > prog.bas <<'BAS'
10 for i = 1 to 3
20 print i * i
30 next i
40 print "end"
50 print "done"
BAS
listing_size=$(wc -c < prog.bas)

# Link the whole program, then only part of it, from a session at the interpreter.
printf 'load prog\nlink prog\nlink part.com 40-50\n' | "$interpreter" > session.out
[ -x prog.exe ] || fail "prog.exe is not executable"
[ -f part.com ] || fail "link with an extension must keep it"

size=$(wc -c < "$interpreter")
expected=$((size + listing_size + 9))
actual=$(wc -c < prog.exe)
[ "$actual" = "$expected" ] || fail "prog.exe has $actual bytes, expected $expected"
# The block after the marker records the settings and where the program text starts.
python3 - "$size" prog.exe <<'PY' || fail "prog.exe has a wrong link block"
import struct, sys
data = open(sys.argv[2], "rb").read()
at = data.index(b"pb1pb\0") + 6
assert data.count(b"pb1pb\0") == 1
assert struct.unpack_from("<hhhI", data, at) == (175, 750, 1, int(sys.argv[1]))
PY
# It needs nothing beyond the C library, so it runs where no compiler was ever installed.
if command -v readelf >/dev/null 2>&1 && ! readelf -d "$interpreter" | grep -q 'libasan'; then
    needed=$(readelf -d prog.exe | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | grep -vE '^(libc|libm|ld-linux.*)\.so' || true)
    [ -z "$needed" ] || fail "prog.exe needs $needed"
fi
tail -c 9 prog.exe | cmp -s - <(printf 'run\nquit\n') || fail "prog.exe does not end with run, quit"

# The program runs with no banner and no prompt, and ends with status 0.
set +e
output=$(./prog.exe </dev/null)
status=$?
set -e
[ "$status" = 0 ] || fail "prog.exe ended with status $status"
[ "$output" = "$(printf '1\n4\n9\nend\ndone')" ] || fail "prog.exe printed: $output"

set +e
output=$(./part.com </dev/null)
status=$?
set -e
[ "$status" = 0 ] || fail "part.com ended with status $status"
[ "$output" = "$(printf 'end\ndone')" ] || fail "part.com printed: $output"

# A linked copy must not be confused by its command line: options are never read.
output=$(./prog.exe -x </dev/null) || fail "prog.exe read its options"

# An unnumbered program travels with its mode, so "run" and "quit" are still commands.
printf 'print "a"\nprint "b"\n' > plain.bas
printf 'load plain\nlink plain\n' | "$interpreter" -n > /dev/null
output=$(./plain.exe </dev/null) || fail "plain.exe failed"
[ "$output" = "$(printf 'a\nb')" ] || fail "plain.exe printed: $output"

# A name that cannot be written is reported, and the session goes on.
output=$(printf 'load prog\nlink nodir/x\nprint 7\n' | "$interpreter" -s200)
case "$output" in
*"Cannot open file"*"7"*) ;;
*) fail "link to a directory: $output" ;;
esac
echo ok
