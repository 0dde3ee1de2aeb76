#!/usr/bin/env bash
# save, link and edit as an ordinary user among other users' files and folders: a file the
# user may not write is refused as open refuses it; a writable file in a folder the user
# cannot write is written in place; a link is written through, never resolved beforehand, so
# the kernel's protection of links in shared sticky folders holds; edit's buffer lives in a
# private folder, so a morvenix.tmp planted in the current folder is never touched.
# Usage: files_among_users.sh path/to/morvenix
set -u
interpreter=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "files_among_users: FAIL: $*" >&2; exit 1; }

# Run as root, the cases run as nobody; run as an ordinary user, as that user, and the case
# that needs a second user is skipped.
if [ "$(id -u)" = 0 ]; then
    if ! command -v setpriv > /dev/null || ! id nobody > /dev/null 2>&1; then
        echo "files_among_users: skipped: cannot run as an ordinary user (setpriv, nobody)"
        exit 77
    fi
    as_user() {
        setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups "$@"
    }
    user=$(id -u nobody)
else
    as_user() { "$@"; }
    user=$(id -u)
fi
chmod 755 "$work"
cp "$interpreter" "$work/morvenix"
chmod 755 "$work/morvenix"
as_user "$work/morvenix" < /dev/null > /dev/null 2>&1 ||
    { echo "files_among_users: skipped: the ordinary user cannot run the interpreter"; exit 77; }

# A session as the user in a folder: the lines given, the whole output in $work/output.
session() {
    local folder=$1
    shift
    (cd "$folder" && printf '%s\n' "$@" | as_user env TMPDIR="${tmpdir:-/tmp}" \
        EDITOR="${editor:-}" "$work/morvenix" > "$work/output" 2>&1) ||
        fail "the session in $folder ended with status $?: $(cat "$work/output")"
}
expect_output() {
    grep -q -x -F -- "$1" "$work/output" || fail "$2: no line '$1' in: $(cat "$work/output")"
}
new_folder() {   # path owner mode
    mkdir -p "$1" && chown "$2" "$1" && chmod "$3" "$1"
}
new_file() {   # path owner mode text
    printf '%s\n' "$4" > "$1" && chown "$2" "$1" && chmod "$3" "$1"
}

# save and link over a file the user may not write: "Cannot open file", as open #1, "w"
# gives, in a folder the user may write.
new_folder "$work/own" "$user" 755
new_file "$work/own/locked.bas" "$user" 444 old
new_file "$work/own/locked.exe" "$user" 444 old
session "$work/own" '10 print "new"' 'save locked' 'link locked' 'open #1, "w", "locked.bas"'
[ "$(grep -c -x 'Cannot open file' "$work/output")" = 3 ] ||
    fail "save, link and open over a read-only file: $(cat "$work/output")"
for file in locked.bas locked.exe; do
    [ "$(cat "$work/own/$file")" = old ] || fail "$file was replaced: $(cat "$work/own/$file")"
    [ "$(stat -c %a "$work/own/$file")" = 444 ] || fail "$file changed its mode"
done
[ "$(ls "$work/own")" = "$(printf 'locked.bas\nlocked.exe')" ] || fail "left behind: $(ls "$work/own")"

# A file the user may write in a folder the user may not: written in place, the same file
# with its owner and mode; a link written there runs.
new_folder "$work/fixed" root 755
new_file "$work/fixed/prog.bas" "$user" 640 old
new_file "$work/fixed/prog.exe" "$user" 644 old
inode=$(stat -c %i "$work/fixed/prog.bas")
session "$work/fixed" '10 print "in place"' 'save prog' 'link prog'
grep -q -v -e '^Morvenix' -e '^> ' "$work/output" &&
    fail "save or link in an unwritable folder: $(cat "$work/output")"
[ "$(cat "$work/fixed/prog.bas")" = '10 print "in place"' ] ||
    fail "save in an unwritable folder wrote: $(cat "$work/fixed/prog.bas")"
[ "$(stat -c %i "$work/fixed/prog.bas")" = "$inode" ] || fail "save replaced the file itself"
[ "$(stat -c %a:%u "$work/fixed/prog.bas")" = "640:$user" ] || fail "save changed mode or owner"
[ "$(cd "$work/fixed" && as_user ./prog.exe < /dev/null)" = "in place" ] ||
    fail "the program linked in place does not run"

# Through a link, the file linked to is written in place and the link stays: it is never
# resolved and the name it leads to replaced.
new_folder "$work/links" "$user" 755
new_file "$work/links/real.bas" "$user" 644 old
ln -s real.bas "$work/links/alias.bas"
inode=$(stat -c %i "$work/links/real.bas")
session "$work/links" '10 print "through"' 'save alias'
[ -L "$work/links/alias.bas" ] || fail "save replaced the link"
[ "$(cat "$work/links/real.bas")" = '10 print "through"' ] || fail "save through a link"
[ "$(stat -c %i "$work/links/real.bas")" = "$inode" ] || fail "save through a link resolved it"

# A link planted by another user in a shared sticky folder, pointing at the user's own
# file: the kernel refuses to follow it for the user, and so does save.
new_folder "$work/victim" "$user" 700
new_file "$work/victim/victim.bas" "$user" 644 precious
new_folder "$work/shared" root 1777
if [ "$(id -u)" != 0 ]; then
    echo "files_among_users: skipped: a link planted by another user (needs root)"
elif [ "$(cat /proc/sys/fs/protected_symlinks 2> /dev/null)" != 1 ]; then
    echo "files_among_users: skipped: a planted link (fs.protected_symlinks is off here)"
else
    ln -s "$work/victim/victim.bas" "$work/shared/p.bas"
    chown -h 12345:12345 "$work/shared/p.bas"
    session "$work/shared" '10 print "planted"' 'save p' 'link p.bas'
    [ "$(grep -c -x 'Cannot open file' "$work/output")" = 2 ] ||
        fail "save through a planted link: $(cat "$work/output")"
    [ "$(cat "$work/victim/victim.bas")" = precious ] || fail "the planted link was followed"
    rm "$work/shared/p.bas"
fi

# edit with a morvenix.tmp planted in the current folder, a link to the user's file: it is
# never touched. The buffer is morvenix.tmp in a private folder made in $TMPDIR, whatever
# that path holds, and the folder goes with whatever the editor left in it.
ln -s "$work/victim/victim.bas" "$work/shared/morvenix.tmp"
tmpdir="$work/temporary folder's"
new_folder "$tmpdir" "$user" 700
new_file "$work/edited" "$user" 644 ''
cat > "$work/editor" << EDITOR
#!/bin/sh
stat -c '%a %n' "\$(dirname "\$1")" "\$1" > "$work/edited"
cp "\$1" "\$1~"
echo '20 print "edited"' >> "\$1"
EDITOR
chmod 755 "$work/editor"
editor=$work/editor
session "$work/shared" '10 print "one"' 'edit' 'list'
expect_output '20 print "edited"' "the edited lines were not read back"
[ "$(cat "$work/victim/victim.bas")" = precious ] || fail "edit wrote through a planted link"
[ -L "$work/shared/morvenix.tmp" ] || fail "edit removed the planted link"
{ read -r folder_mode folder; read -r buffer_mode buffer; } < "$work/edited"
case $folder in
    "$tmpdir"/*) ;;
    *) fail "the buffer's folder $folder is not in \$TMPDIR" ;;
esac
[ "$folder_mode" = 700 ] || fail "the buffer's folder has mode $folder_mode"
[ "$buffer" = "$folder/morvenix.tmp" ] && [ "$buffer_mode" = 600 ] ||
    fail "the buffer is $buffer with mode $buffer_mode"
[ -z "$(ls -A "$tmpdir")" ] || fail "edit left behind: $(ls -A "$tmpdir")"

# An editor that puts a link in the buffer's place: nothing is read through it.
new_file "$work/victim/other.bas" "$user" 644 '10 print "other"'
cat > "$work/editor" << EDITOR
#!/bin/sh
rm "\$1" && ln -s "$work/victim/other.bas" "\$1"
EDITOR
session "$work/shared" '10 print "one"' 'edit' 'list'
expect_output 'Cannot open file' "a link in the buffer's place was read"
expect_output '10 print "one"' "the program changed after a refused read-back"
[ -z "$(ls -A "$tmpdir")" ] || fail "edit left behind: $(ls -A "$tmpdir")"
echo "files_among_users: ok"
