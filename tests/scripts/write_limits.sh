#!/usr/bin/env bash
# Writes that a file size limit stops: the session goes on with error 29 at the statement,
# and a save or link that cannot be completed leaves the old file as it was, permissions too.
# Usage: write_limits.sh path/to/morvenix
set -u
interpreter=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "write_limits: FAIL: $*" >&2; exit 1; }

# The limit is in blocks of 1024 bytes; the transcript goes to a pipe, which it does not
# limit. Every line the program writes is 100 bytes, so the 11th passes the limit.
line=$(printf 'x%.0s' $(seq 99))
cat > big.bas <<BAS
10 on error goto 100
20 open #1, "w", "big.txt"
30 for i = 1 to 20: print #1, "$line": next i
40 close #1
50 print "not reached"
60 end
100 print "error "; err(); " in "; erl(); " after "; i; " lines": resume 60
BAS
out=$( (ulimit -f 1; printf 'load big\nrun\nprint "alive"\n' | "$interpreter" 2>&1 | cat); echo "status $?")
case $out in
    *"error 29 in 40 after 21 lines"*"alive"*"status 0") ;;
    *) fail "a write past the limit: $out" ;;
esac

# A save that passes the limit fails and keeps the old file, its text and its mode.
printf '10 print "old"\n' > prog.bas
chmod 640 prog.bas
for i in $(seq 11 25); do echo "${i}0 rem $line"; done > long.bas
out=$( (ulimit -f 1; printf 'load big\nsave prog\nmerge long\nsave prog\nprint "alive"\n' |
    "$interpreter" 2>&1 | cat))
case $out in
    *"> save prog"$'\n'"i/o error"*"alive"*) ;;
    *) fail "a save past the limit: $out" ;;
esac
[ "$(stat -c %a prog.bas)" = 640 ] || fail "the save changed the mode to $(stat -c %a prog.bas)"
cmp -s prog.bas big.bas || fail "the first save did not write the program"
[ -z "$(ls | grep -v -x -e big.bas -e prog.bas -e big.txt -e long.bas)" ] || fail "left behind: $(ls)"

# A save that succeeds replaces the file in place and keeps its mode; through a link the
# file linked to is replaced and the link stays.
ln -s prog.bas alias.bas
printf '10 print "new"\nsave alias\n' | "$interpreter" > /dev/null
[ -L alias.bas ] || fail "save replaced the link"
[ "$(cat prog.bas)" = '10 print "new"' ] || fail "save through the link: $(cat prog.bas)"
[ "$(stat -c %a prog.bas)" = 640 ] || fail "save through the link changed the mode"

# A link that passes the limit leaves the old executable alone.
printf 'old executable\n' > prog.exe
chmod 700 prog.exe
out=$( (ulimit -f 64; printf '10 print 1\nlink prog\nprint "alive"\n' | "$interpreter" 2>&1 | cat))
case $out in
    *"> link prog"$'\n'"i/o error"*"alive"*) ;;
    *) fail "a link past the limit: $out" ;;
esac
[ "$(cat prog.exe)" = "old executable" ] || fail "the failed link changed the old file"
[ "$(stat -c %a prog.exe)" = 700 ] || fail "the failed link changed the mode"
printf '10 print 1\nlink prog\n' | "$interpreter" > /dev/null
[ "$(./prog.exe)" = 1 ] || fail "the linked program does not run"
echo "write_limits: ok"
