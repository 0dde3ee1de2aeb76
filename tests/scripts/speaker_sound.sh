#!/usr/bin/env bash
# The speaker through the audio device, heard through SDL's disk driver (which writes the
# samples it is given to a file, in real time): the pitch and the length of sound, beep, a
# program's own out sequence, a bell character, a linked program and a resident pop-up; the
# silence after a Break; no device for a session without sound, nor with --mute; the dummy
# driver falls back without a word; and the interpreter has no link to SDL2.
# Usage: speaker_sound.sh path/to/morvenix
set -u
python3 -c 'import ctypes; ctypes.CDLL("libSDL2-2.0.so.0")' 2>/dev/null ||
    { echo "speaker_sound: libSDL2-2.0.so.0 is not installed: skipped"; exit 77; }
exec python3 - "$(realpath "$1")" <<'PY'
import os, signal, struct, subprocess, sys, tempfile, time

interpreter = sys.argv[1]
scratch = tempfile.TemporaryDirectory()
os.chdir(scratch.name)
failures = []
tick = 0.055  # the length of a tone is good to one timer tick


def environment(name, driver="disk"):
    env = dict(os.environ, SDL_AUDIODRIVER=driver, SDL_DISKAUDIOFILE=f"{name}.raw",
               MORVENIX_AUDIO_REPORT=f"{name}.report", SHELL="/bin/sh")
    env.pop("SDL_DISKAUDIODELAY", None)
    return env


def samples(name):
    """The samples the device was given, and its rate; None when no device was opened."""
    if not os.path.exists(f"{name}.report"):
        return None, 0
    report = open(f"{name}.report").read()
    fields = dict(item.split("=", 1) for item in report.split())
    if fields.get("format") != "s16" or fields.get("channels") != "1":
        failures.append(f"{name}: unexpected format: {report.strip()}")
        return None, 0
    if int(fields["frames"]) > 256:
        failures.append(f"{name}: a buffer of {fields['frames']} frames was granted")
    data = open(f"{name}.raw", "rb").read() if os.path.exists(f"{name}.raw") else b""
    return struct.unpack(f"<{len(data) // 2}h", data[: len(data) // 2 * 2]), int(fields["rate"])


def pitch(s, rate):
    """From the rising zero crossings, interpolated, first to last."""
    crossings = [i - 1 + s[i - 1] / (s[i - 1] - s[i])
                 for i in range(1, len(s)) if s[i - 1] < 0 <= s[i]]
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def tones(s, rate):
    """(start, length, pitch) of each sound, in seconds and Hz; gaps under 20 ms join them."""
    found, start, last = [], None, None
    for i, v in enumerate(s):
        if abs(v) < 1000:
            continue
        if start is None:
            start = i
        elif i - last > rate * 0.02:
            found.append((start, last))
            start = i
        last = i
    if start is not None:
        found.append((start, last))
    result = []
    for a, b in found:
        middle = s[a + (b - a) // 10: b - (b - a) // 10]
        result.append((a / rate, (b - a) / rate, pitch(middle, rate)))
    return result


def run(name, text, args=(), driver="disk", limit=20, program=None):
    try:
        done = subprocess.run([program or interpreter, *args], input=text.encode(),
                              capture_output=True, timeout=limit, env=environment(name, driver))
    except subprocess.TimeoutExpired:
        failures.append(f"{name}: still running after {limit} s")
        return None
    if done.returncode != 0:
        failures.append(f"{name}: status {done.returncode}: {done.stderr.decode()[-400:]}")
    return done


def heard(name, expected, rate_and_samples=None):
    """The tones match the expected (length, pitch) pairs: lengths within a tick, pitches 1%."""
    s, rate = rate_and_samples or samples(name)
    if s is None:
        failures.append(f"{name}: no audio device was opened")
        return None
    got = tones(s, rate)
    if len(got) != len(expected):
        failures.append(f"{name}: heard {[(round(l, 3), round(p, 1)) for _, l, p in got]}, "
                        f"expected {expected}")
        return None
    for (_, length, hz), (want_length, want_hz) in zip(got, expected):
        if abs(length - want_length) > tick or abs(hz - want_hz) > want_hz * 0.01:
            failures.append(f"{name}: heard {length:.3f} s at {hz:.1f} Hz, "
                            f"expected {want_length} s at {want_hz:.1f} Hz")
    return s, rate, got


def hz(divisor):
    return 1193180 / divisor


# sound: the divisor is 1193180 / frequency, truncated.
run("sound", "sound 440, 500\nsound 0, 200\n")
heard("sound", [(0.5, hz(1193180 // 440))])

# A tone and then silence: the silence is there in the samples, as long as the pause.
run("then_silence", "sound 1000, 200\nsound 0, 400\n")
result = heard("then_silence", [(0.2, hz(1193))])
if result:
    s, rate, got = result
    start, length, _ = got[0]
    after = len(s) / rate - (start + length)
    if not 0.4 - tick < after < 0.4 + 0.2:
        failures.append(f"then_silence: {after:.3f} s of silence after the tone, expected 0.4")

# A program's own out sequence: the timer programmed byte by byte, the gate opened, the pitch
# changed while it sounds, and the gate closed.
tune = """10 out 67, 182
20 for i = 1 to 2
30 read d
40 out 66, d mod 256 : out 66, d \\ 256
50 if i = 1 then out 97, 3
60 sound 0, 300
70 next i
80 out 97, 0
90 sound 0, 200
100 data 2711, 1808
run
"""
run("out", tune)
s, rate = samples("out")
if s is not None:
    got = tones(s, rate)
    if len(got) != 1 or abs(got[0][1] - 0.6) > tick:
        failures.append(f"out: heard {got}, expected one sound of 0.6 s")
    else:
        begin = int(got[0][0] * rate)
        first = pitch(s[begin + rate // 20: begin + rate // 4], rate)
        second = pitch(s[begin + rate * 7 // 20: begin + rate * 11 // 20], rate)
        for heard_hz, want in ((first, hz(2711)), (second, hz(1808))):
            if abs(heard_hz - want) > want * 0.01:
                failures.append(f"out: heard {heard_hz:.1f} Hz, expected {want:.1f}")
else:
    failures.append("out: no audio device was opened")

# A program that leaves the gate open goes quiet when it ends.
run("left_open", "10 out 67, 182 : out 66, 151 : out 66, 10 : out 97, 3\n20 sound 0, 300\n"
                 "run\nprint inp(97)\nsound 0, 300\n")
result = heard("left_open", [(0.3, hz(2711))])
if result:
    s, rate, got = result
    if len(s) / rate - (got[0][0] + got[0][1]) < 0.3 - tick:
        failures.append("left_open: the speaker sounds on after the program ends")

# beep: 360 Hz for 80 ms, heard in a transcript too.
run("beep", "beep\nsound 0, 200\n")
heard("beep", [(0.08, hz(1193180 // 360))])

# A bell character written through DOS beeps as a PC's BIOS does: 896 Hz, a quarter second.
run("bell", "type 2\nprint chr(7);\nsound 0, 400\n")
heard("bell", [(0.25, hz(1331))])

# A session sounding a long tone, sent a signal after a while.
def signalled_tone(name, typed, delay, signal_number, output):
    proc = subprocess.Popen([interpreter], stdin=subprocess.PIPE, stdout=output,
                            stderr=output, env=environment(name))
    proc.stdin.write(typed)
    proc.stdin.flush()
    time.sleep(delay)
    proc.send_signal(signal_number)
    return proc

# Break during a long tone stops it at once, and silence follows.
proc = signalled_tone("break", b"10 sound 440, 30000\nrun\n", 0.8, signal.SIGINT,
                      subprocess.PIPE)
time.sleep(0.6)
try:
    out, _ = proc.communicate(b"quit\n", timeout=10)
    if b"Break in 10." not in out:
        failures.append(f"break: no Break reported: {out.decode()[-300:]}")
except subprocess.TimeoutExpired:
    proc.kill()
    proc.communicate()
    failures.append("break: still running after quit")
s, rate = samples("break")
if s is None:
    failures.append("break: no audio device was opened")
else:
    got = tones(s, rate)
    if len(got) != 1 or not 0.5 < got[0][1] < 0.8 + tick:
        failures.append(f"break: heard {got}, expected one sound of at most 0.8 s")
    elif len(s) / rate - (got[0][0] + got[0][1]) < 0.4:
        failures.append("break: no silence after the Break")

# A request to end during a long tone ends the process as the signal does, at once.
proc = signalled_tone("terminated", b"sound 440, 30000\n", 0.5, signal.SIGTERM,
                      subprocess.DEVNULL)
try:
    proc.wait(timeout=5)
    if proc.returncode != -signal.SIGTERM:
        failures.append(f"terminated: status {proc.returncode} after SIGTERM")
except subprocess.TimeoutExpired:
    proc.kill()
    proc.wait()
    failures.append("terminated: still running 5 s after SIGTERM")

# A linked program sounds as the interpreter does.
run("link", '10 sound 660, 300\n20 sound 0, 200\nlink tone\n')
for leftover in ("link.raw", "link.report"):
    if os.path.exists(leftover):
        failures.append("link: writing the program opened the audio device")
run("linked", "", program="./tone.exe")
heard("linked", [(0.3, hz(1193180 // 660))])

# So does a resident pop-up over the user's shell, brought up by its hot key (Ctrl-B).
run("popup", "suspend 1, 48, 4\necho one\n\x02sound 523, 300\nsound 0, 200\nsuspend\nexit 0\n")
heard("popup", [(0.3, hz(1193180 // 523))])

# A session that makes no sound never opens the device, and with --mute nothing does.
run("silent", 'print "nothing to hear"\nsound 0, 100\n')
run("muted", "sound 440, 300\nbeep\ntype 2\nprint chr(7)\n", args=("--mute",))
for name in ("silent", "muted"):
    if os.path.exists(f"{name}.raw") or os.path.exists(f"{name}.report"):
        failures.append(f"{name}: the audio device was opened")

# SDL is loaded at the first sound, not before.
proc = subprocess.Popen([interpreter], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, env=environment("loaded"))
def until(line):
    while True:
        text = proc.stdout.readline()
        if not text or text.strip() == line:
            return
def sdl_mapped():
    return "libSDL2" in open(f"/proc/{proc.pid}/maps").read()
proc.stdin.write(b'print "first"\n')
proc.stdin.flush()
until(b"first")
if sdl_mapped():
    failures.append("loaded: SDL2 is loaded before any sound")
proc.stdin.write(b'sound 440, 50\nprint "second"\n')
proc.stdin.flush()
until(b"second")
if not sdl_mapped():
    failures.append("loaded: SDL2 is not loaded after a sound")
proc.communicate(b"quit\n", timeout=10)

# Where no device can be had the speaker falls back without a word, and a beep in a
# transcript takes no time there.
start = time.monotonic()
done = run("dummy", "beep\n" * 20 + 'sound 440, 100\nprint "done"\n', driver="dummy")
took = time.monotonic() - start
if done is not None:
    if done.stderr or b"done" not in done.stdout:
        failures.append(f"dummy: {done.stdout.decode()[-200:]} {done.stderr.decode()[-200:]}")
    if took > 1.2:
        failures.append(f"dummy: twenty unheard beeps took {took:.2f} s")
if not open("dummy.report").read().startswith("none"):
    failures.append("dummy: the dummy driver was taken for a device")

# No link-time dependency on SDL2.
libraries = subprocess.run(["ldd", interpreter], capture_output=True, text=True).stdout
if "SDL" in libraries:
    failures.append(f"the interpreter is linked to SDL2:\n{libraries}")

for failure in failures:
    print("speaker_sound: FAIL:", failure)
sys.exit(1 if failures else 0)
PY
