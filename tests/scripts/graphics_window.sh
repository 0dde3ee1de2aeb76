#!/usr/bin/env bash
# A graphics mode opens a real window on a display (Xvfb): the screenshot shows the
# picture, and a key typed into the window reaches the program waiting in getkey.
# Skipped (77) where Xvfb, xdotool, ImageMagick or the graphics server is missing.
# Usage: graphics_window.sh path/to/morvenix
set -u
test_name=graphics_window
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.bash"
xvfb_setup "$1" xdotool import python3

cat > window.bas <<'BAS'
10 mode 13
20 color 4, 0
30 box 0, 0, 319, 199, 3
40 color 14, 0
50 circle 160, 100, 60, 60, 3
60 k = getkey()
70 print "key "; k
80 mode -1
BAS
mkfifo input
"$interpreter" < input > output &
interpreter_pid=$!
exec 3> input
printf 'load "window"\nrun\n' >&3

window=$(timeout 10 xdotool search --sync --onlyvisible --name Morvenix 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "no window opened"
cat > check_shot.py <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# binary PPM: P6, width, height, maximum, then RGB triples
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
pixels = data[pos + 1:]
width, height = int(fields[1]), int(fields[2])
red, yellow = b"\xaa\x00\x00", b"\xff\xff\x55"
left, top, right, bottom, counts = width, height, -1, -1, {red: 0, yellow: 0}
for y in range(height):
    row = pixels[y * width * 3:(y + 1) * width * 3]
    for x in range(width):
        rgb = row[x * 3:x * 3 + 3]
        if rgb in counts:
            counts[rgb] += 1
            left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
w, h = right - left + 1, bottom - top + 1
share = counts[yellow] / max(1, w * h)
print(f"picture {w}x{h} at {left},{top}; red {counts[red]}, yellow {counts[yellow]} ({share:.3f})")
# The whole window is the picture: at least 640 wide at the monitor's 4:3, the red box
# everywhere but the circle, which covers pi * 60 * 60 of the 320 x 200 pixels.
ok = (w >= 640 and w * 3 == h * 4 and counts[red] + counts[yellow] == w * h
      and abs(share - 3.14159 * 3600 / 64000) < 0.01)
sys.exit(0 if ok else 1)
PY
# The picture is shown within 20 ms of the last drawing call; a loaded machine may take
# longer, so the screenshot is taken again until it shows the picture.
shows_picture() {
    import -window root -depth 8 shot.ppm 2>/dev/null && python3 check_shot.py shot.ppm > check.txt
}
poll shows_picture || fail "the screenshot does not show the picture: $(cat check.txt)"
cp shot.ppm "${GRAPHICS_WINDOW_SHOT:-/dev/null}" 2>/dev/null
xdotool windowfocus --sync "$window" 2>/dev/null
# The program may close the window as soon as the key is down, before xdotool lets it go
# again, so only the program's output tells whether the key arrived.
xdotool key --window "$window" a 2>/dev/null
poll grep -q '^key 7777$' output || fail "the key typed into the window did not reach getkey"
exit 0
