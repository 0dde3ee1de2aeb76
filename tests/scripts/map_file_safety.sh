#!/usr/bin/env bash
# Map files in a folder others can plant files in, and maps that are FIFOs:
# - mapsave's temporary never follows a planted link, is never blocked by a stale file of
#   a name it once used, never outlives a failed save, and at most its temporary outlives
#   a killed one (no map is half written); so too where the file
#   system cannot make files without a name (simulated by a preloaded openat that refuses
#   O_TMPFILE), when the picture is written under a name nobody can guess;
# - mapload of a FIFO reads it as a file when it has a writer, and fails with "Cannot open
#   file" after a bounded wait when it has none, so the server never hangs in it.
# Usage: map_file_safety.sh path/to/morvenix
set -u
interpreter=$(realpath "$1")
[ -x "$(dirname "$interpreter")/graph.dll" ] || { echo "map_file_safety: skipped: no graph.dll is built"; exit 77; }
command -v cc >/dev/null || { echo "map_file_safety: skipped: no C compiler for the openat shim"; exit 77; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; umount "$work/full" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
export SDL_VIDEODRIVER=offscreen
fail() { echo "map_file_safety: FAIL: $*" >&2; exit 1; }
# The lines of a session after its banner.
session() { printf '%s\n' "$@" quit | timeout 120 "$interpreter" 2>&1 | tail -n +2 | grep -v '^> '; }
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
others() { find . -mindepth 1 -maxdepth 1 ! -name victim ! -name noise.bas ! -name 'map*.png' \
           ! -name shim.so ! -name shim.c ! -name '*.out' | sort; }

# A picture of noise: 10,000 pixels of 256 colours do not fit in 4 KiB.
cat > noise.bas <<'EOF'
10 mode 19
20 r = rnd(7)
30 for y = 0 to 99
40 for x = 0 to 99
50 color fix(rnd() * 256), 0
60 pixel x, y
70 next x
80 next y
EOF

cat > shim.c <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
/* A file system without files that have no name. */
static int refuse(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }
int openat(int dir, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    if (refuse(flags)) { errno = EOPNOTSUPP; return -1; }
    va_list ap; va_start(ap, flags); int mode = va_arg(ap, int); va_end(ap);
    return real(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    va_list ap; va_start(ap, flags); int mode = va_arg(ap, int); va_end(ap);
    return openat(dir, path, flags, mode);
}
EOF
cc -shared -fPIC -o shim.so shim.c -ldl || fail "the openat shim does not build"

for way in unnamed named; do
    preload=""
    [ "$way" = named ] && preload="$work/shim.so"
    rm -f map*.png* ./*.tmp
    echo "the victim's own text" > victim
    # Links planted under names of the kind a temporary once took (a process number).
    for n in $(seq $$ $(($$ + 300))); do ln -s victim "map1.png.$n.tmp"; done
    mkdir "map2.png.$(($$ + 5)).tmp"
    out=$(LD_PRELOAD=$preload session 'load "noise"' run 'mapsave 1' 'mapsave 2' 'mapsave 1')
    [ -z "$out" ] || fail "$way: the saves said: $out"
    [ "$(cat victim)" = "the victim's own text" ] || fail "$way: a planted link was followed"
    is_png map1.png && is_png map2.png || fail "$way: the maps are not whole pictures"
    [ -L "map1.png.$$.tmp" ] && [ -d "map2.png.$(($$ + 5)).tmp" ] || fail "$way: a planted file was replaced"
    find . -maxdepth 1 -name 'map1.png.*.tmp' ! -type l | grep -q . && fail "$way: a temporary was left beside the planted links"
    rm -f map1.png.*.tmp
    rmdir map2.png.*.tmp

    # A save that fails part way (a full disk) keeps the old map and leaves nothing.
    if mkdir full && mount -t tmpfs -o size=8k none full 2>/dev/null; then
        (cd full && LD_PRELOAD=$preload session 'mode 19' 'mapsave 1') > /dev/null
        before=$(cksum < full/map1.png)
        out=$(cd full && LD_PRELOAD=$preload session 'load "../noise"' run 'mapsave 1')
        [ "$out" = "i/o error" ] || fail "$way: a save to a full disk said: $out"
        [ "$(cksum < full/map1.png)" = "$before" ] || fail "$way: the old map was touched"
        [ "$(ls full)" = map1.png ] || fail "$way: a failed save left: $(ls full)"
        umount full
    else
        echo "map_file_safety: a full disk is not tried: no tmpfs can be mounted here"
    fi
    rmdir full 2>/dev/null

    # A server killed in the middle of saves leaves at most its temporary, which is no map
    # and stops no later save.
    { printf 'load "noise"\nrun\n10 mapsave 3\n20 goto 10\nrun\n'; sleep 30; } |
        map_file_safety_run=$$ LD_PRELOAD=$preload "$interpreter" > killed.out 2>&1 &
    running=$!
    for _ in $(seq 100); do [ -f map3.png ] && break; sleep 0.1; done
    [ -f map3.png ] || fail "$way: the saving loop did not start"
    sleep 0.3
    # The server leaves its parent as it starts; it is the one with this run's mark.
    server=""
    for p in $(pgrep -f '^graph\.dll '); do
        tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "map_file_safety_run=$$" && server=$p
    done
    [ -n "$server" ] || fail "$way: no graphics server found"
    kill -9 "$server"
    sleep 0.3
    kill %% 2>/dev/null
    wait 2>/dev/null
    # A file without a name has one only between its link and its rename: a kill that lands
    # there leaves a temporary, as a kill in the middle of a named write does.
    left=$(others)
    for f in $left; do
        [[ $f =~ ^\./map3\.png\.[0-9a-f]{16}\.tmp$ ]] || fail "$way: a killed save left $f"
    done
    out=$(LD_PRELOAD=$preload session 'mode 13' 'mapsave 3')
    [ -z "$out" ] && is_png map3.png || fail "$way: a save after the kill said: $out"
    [ "$(others)" = "$left" ] || fail "$way: the save after the kill left: $(others)"
done

# mapload of a FIFO: with a writer it is read as the file would be.
rm -f map*.png*
session 'load "noise"' run 'mapsave 4' > /dev/null
mkfifo map5.png
cat map4.png > map5.png &
out=$(session 'mode 19' 'mapload 5' 'mapsave 6')
[ -z "$out" ] || fail "mapload of a FIFO with a writer said: $out"
# The same picture loaded from a plain file (colours the mode repeats come back as one).
cp map4.png map7.png
session 'mode 19' 'mapload 7' 'mapsave 8' > /dev/null
cmp -s map8.png map6.png || fail "the picture read from the FIFO differs from the file's"
# Without one the load fails after a bounded wait; the session goes on.
start=$(date +%s)
out=$(session 'mode 19' 'mapload 5' 'print "after"')
elapsed=$(($(date +%s) - start))
[ "$out" = $'Cannot open file\nafter' ] || fail "mapload of a FIFO without a writer said: $out"
[ "$elapsed" -lt 30 ] || fail "mapload of a FIFO without a writer took ${elapsed}s"
echo "map_file_safety: passed"
