#!/usr/bin/env bash
# graph.dll with a display: a graphics mode opens a window that shows the picture, and a key
# typed into the window arrives on the socket as its make code and shift state. Runs under
# a private Xvfb; skipped where Xvfb, xdotool or ImageMagick's import are missing.
# Usage: graph_window.sh path/to/graph_probe path/to/graph.dll [where to keep the screenshot]
set -u
probe=$1 server=$2 keep=${3:-}
for tool in Xvfb xdotool import convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "graph_window: skipped ($tool is not installed)"
        exit 0
    fi
done
work=$(mktemp -d)
xvfb_pid="" probe_pid=""
cleanup() {
    [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "graph_window: FAIL: $*" >&2; exit 1; }

# A display number nobody uses.
display=""
for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no free display number"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

mkfifo "$work/in" "$work/out"
"$probe" "$server" <"$work/in" >"$work/out" &
probe_pid=$!
exec 3>"$work/in" 4<"$work/out"
ask() {
    echo "$1" >&3
    read -r -t 10 reply <&4 || fail "no answer to '$1'"
}
read -r -t 10 reply <&4 || fail "the probe did not start"
[ "$reply" = started ] || fail "the server did not start: $reply"

# Mode 13, background blue; a red block over the top-left quarter; a yellow full-block
# character in text cell (12, 30).
ask "c 10 13"; case "$reply" in "e 0 "*) ;; *) fail "mode 13 gave $reply" ;; esac
ask "c 3 4 1"
ask "c 0 0 0 159 99 3"
ask "c 256 12 30 219 14"
# A label and an outline, for whoever looks at the kept screenshot.
col=2
for ch in 77 111 114 118 101 110 105 120 32 179 196 218 1 3; do ask "c 256 20 $col $ch 15"; col=$((col + 1)); done
ask "c 3 14 1"
ask "c 1 240 150 60 30 2"
ask "m"; [ "$reply" = "mode 13" ] || fail "the server's mode is $reply"

window=""
for _ in $(seq 50); do
    window=$(xdotool search --name '^Morvenix$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no window opened"
sleep 0.3   # the picture is shown within 20 ms of the last call; leave the X server time
import -window "$window" "$work/shot.png" || fail "no screenshot"
[ -n "$keep" ] && cp "$work/shot.png" "$keep"
size=$(convert "$work/shot.png" -format '%w %h' info:)
[ "$size" = "640 480" ] || fail "the window is $size, not 640 480"
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
check() {
    local got
    got=$(pixel "$1" "$2")
    case "$got" in
        "$3" | "$4") ;;
        *) fail "pixel $1,$2 of the window is $got, not $3" ;;
    esac
}
check 100 100 "srgb(170,0,0)" "red"            # inside the block
check 318 238 "srgb(170,0,0)" "red"            # its last pixel (159, 99) scaled
check 330 100 "srgb(0,0,170)" "blue"           # colour 0 shows as the background
check 500 400 "srgb(0,0,170)" "blue"
# Cell (12, 30) is picture pixels 240-247, 96-103: the window's 480-495, 230-247.
check 487 238 "srgb(255,255,85)" "srgb(255,255,85)"

# Keys typed into the window: make code and BIOS shift state.
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.2
key() {
    xdotool key --window "$window" --clearmodifiers "$1" 2>/dev/null || xdotool key "$1"
}
expect_key() {
    ask "w 3000"
    [ "$reply" = "$1" ] || fail "after $2 the socket gave '$reply', not '$1'"
}
xdotool key a;     expect_key "key 30 0" "a"
xdotool key Left;  expect_key "key 75 0" "Left"
xdotool key F12;   expect_key "key 88 0" "F12"
xdotool key shift+a
expect_key "key 42 2" "Shift (the key itself)"
expect_key "key 30 2" "Shift+a"
xdotool key Escape; expect_key "key 1 0" "Escape"

# Back to text: the window closes.
ask "c 10 3"
for _ in $(seq 30); do
    xdotool search --name '^Morvenix$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --name '^Morvenix$' >/dev/null 2>&1 && fail "the window stayed open in text mode"
exec 3>&-
wait "$probe_pid"
probe_pid=""
echo "graph_window: ok"
