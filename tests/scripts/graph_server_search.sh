#!/usr/bin/env bash
# Which graph.dll is started: only a file of the user's or root's that no one else may write,
# in a folder no one else may write (unless sticky), reached through a link only when the
# link too is the user's or root's. Any other is passed over and the search goes on, here to
# the real server beside the interpreter. Each case plants a fake server (a script that
# leaves a marker and never sets up the channel) in the current folder or a PATH folder.
# Cases that need a file of another user's run only as root.
# Usage: graph_server_search.sh path/to/morvenix
set -u
interpreter=$(realpath "$1")
[ -x "$(dirname "$interpreter")/graph.dll" ] ||
    { echo "graph_server_search: skipped: no graph.dll is built"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen
failed=0
fail() { echo "graph_server_search: FAIL: $*" >&2; failed=1; }

plant() {
    printf '#!/bin/sh\necho ran > "%s/marker"\n' "$work" > "$1"
    chmod 0755 "$1"
}
# A fake of root's (or the user's) in a folder of its own, for links to point at.
plant_target() { mkdir -p trusted && plant trusted/graph.dll; }

# Each case's setup runs in a fresh folder holding "here" (the current folder of the
# session); a folder it names in $path_folder goes first on PATH.
setup_own_file() { plant here/graph.dll; }
setup_nobody_file() { plant here/graph.dll && chown nobody here/graph.dll; }
setup_group_writable() { plant here/graph.dll && chmod 0775 here/graph.dll; }
setup_other_writable() { plant here/graph.dll && chmod 0757 here/graph.dll; }
setup_not_executable() { plant here/graph.dll && chmod 0644 here/graph.dll; }
setup_own_link() { plant_target && ln -s ../trusted/graph.dll here/graph.dll; }
setup_nobody_link() { setup_own_link && chown -h nobody here/graph.dll; }
setup_link_to_nobody_file() { setup_own_link && chown nobody trusted/graph.dll; }
setup_open_path_folder() { mkdir shared && plant shared/graph.dll && chmod 0777 shared && path_folder=shared; }
setup_group_path_folder() { mkdir shared && plant shared/graph.dll && chmod 0770 shared && path_folder=shared; }
setup_sticky_path_folder() { mkdir shared && plant shared/graph.dll && chmod 1777 shared && path_folder=shared; }

# case                 whose  the fake is
cases='
own_file               any    used
nobody_file            root   passed
group_writable         any    passed
other_writable         any    passed
not_executable         any    passed
own_link               any    used
nobody_link            root   passed
link_to_nobody_file    root   passed
open_path_folder       any    passed
group_path_folder      any    passed
sticky_path_folder     any    used
'

session='mode 13\nconfig a, b, c, d, e: print "mode"; b\nprint "ok"\nquit\n'
# The fake is started, and fails: no server answers, so nothing is drawn.
expected_used='> mode 13
Cannot load GRAPH.DLL
> config a, b, c, d, e: print "mode"; b
Cannot load GRAPH.DLL
> print "ok"
ok
> quit'
# The fake is passed over for the real server.
expected_passed='> mode 13
> config a, b, c, d, e: print "mode"; b
mode13
> print "ok"
ok
> quit'

while read -r name whose outcome; do
    [ -n "$name" ] || continue
    if [ "$whose" = root ] && [ "$(id -u)" != 0 ]; then
        echo "graph_server_search: $name: skipped: a file of another user's needs root to make"
        continue
    fi
    folder="$work/$name"
    mkdir -p "$folder/here"
    rm -f "$work/marker"
    path_folder=""
    cd "$folder" && "setup_$name" || { fail "$name: the setup failed"; cd "$work"; continue; }
    cd "$work"
    search_path=$PATH
    [ -n "$path_folder" ] && search_path="$folder/$path_folder:$PATH"
    out=$(cd "$folder/here" && printf "$session" | PATH=$search_path timeout 30 "$interpreter" 2>&1 | tail -n +2)
    expected=expected_$outcome
    [ "$out" = "${!expected}" ] || fail "$name: the fake should be $outcome; the session said:
$out"
    if [ "$outcome" = used ]; then
        [ -f "$work/marker" ] || fail "$name: the fake was not started"
    else
        [ -f "$work/marker" ] && fail "$name: the fake was started"
    fi
done <<< "$cases"
[ "$failed" = 0 ] || exit 1
echo "graph_server_search: passed"
