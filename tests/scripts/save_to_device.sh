#!/usr/bin/env bash
# save onto something that is not a plain file writes into it and leaves it what it was: a
# device (reached through a link) stays a device, a failed write on it is an i/o error, and
# a link stays a link.
set -u
interpreter=$(realpath "$1")
work=$(mktemp -d)
# Should the device ever be replaced after all, the machine gets it back.
restore() { [ -c "$1" ] || { rm -f "$1"; mknod -m 666 "$1" c 1 "$2"; }; }
trap 'restore /dev/full 7; restore /dev/null 3; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "save_to_device: FAIL: $*" >&2; cat output >&2; exit 1; }

echo "old text" > real.bas
ln -s real.bas link.bas
ln -s /dev/full full.bas
ln -s /dev/null null.bas
printf '10 print "saved"\nsave "full"\nsave "null"\nsave "link"\nquit\n' |
    "$interpreter" > output 2>&1
[ -c /dev/full ] || fail "/dev/full is no longer a device"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
grep -q '^i/o error$' output || fail "saving to /dev/full is not an i/o error"
[ "$(grep -c '^i/o error$' output)" = 1 ] || fail "saving to /dev/null failed"
[ -L link.bas ] || fail "the link was replaced"
[ "$(cat real.bas)" = '10 print "saved"' ] || fail "the linked file holds: $(cat real.bas)"
[ -L full.bas ] && [ -L null.bas ] || fail "a link to a device was replaced"
[ -z "$(ls | grep -v -E '^(real|link|full|null)\.bas$|^output$')" ] || fail "a temporary was left: $(ls)"
[ -z "$(ls /dev | grep -E '^(full|null)\.')" ] || fail "a temporary was left in /dev"
echo "save_to_device: passed"
