#!/usr/bin/env bash
# Nothing a program does makes the interpreter wait for ever: a refused long line is read at
# once, a stopped DOS clock or a keyboard vector poked away still lets the end of input end
# the session, Break stops a long sort and a long tone, and SIGTERM ends a busy loop.
# Usage: bounded_waits.sh path/to/morvenix
set -u
exec python3 - "$(realpath "$1")" <<'PY'
import os, signal, subprocess, sys, tempfile, time

interpreter = sys.argv[1]
scratch = tempfile.TemporaryDirectory()
os.chdir(scratch.name)
failures = []


def session(name, text, limit, expect=None, status=0):
    """Feeds the text and closes standard input; the session must end within limit seconds."""
    start = time.monotonic()
    try:
        done = subprocess.run([interpreter], input=text.encode(), capture_output=True, timeout=limit)
    except subprocess.TimeoutExpired:
        failures.append(f"{name}: still running after {limit} s")
        return
    took = time.monotonic() - start
    out = done.stdout.decode(errors="replace")
    if done.returncode != status:
        failures.append(f"{name}: status {done.returncode}")
    if expect is not None and expect not in out:
        failures.append(f"{name}: {expect!r} not in output:\n{out[-800:]}")
    return took


def interrupted(name, program, pause, sig, expect, limit=5):
    """Runs the program with input held open, sends the signal after the pause."""
    proc = subprocess.Popen([interpreter], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    proc.stdin.write(program.encode())
    proc.stdin.flush()
    time.sleep(pause)
    start = time.monotonic()
    proc.send_signal(sig)
    if sig == signal.SIGINT:
        proc.stdin.write(b'print "after"\n')
    try:
        out, _ = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        failures.append(f"{name}: did not stop within {limit} s of the signal")
        return
    text = out.decode(errors="replace")
    if sig == signal.SIGTERM:
        if proc.returncode != -signal.SIGTERM:
            failures.append(f"{name}: status {proc.returncode} after SIGTERM")
    elif expect not in text:
        failures.append(f"{name}: {expect!r} not in output:\n{text[-800:]}")


# A pasted line far longer than the editor takes: each refused character is a silent beep.
took = session("long line", 'print "' + "x" * 5000 + '"\n', 10, expect="> ")
if took is not None and took > 1.0:
    failures.append(f"long line: took {took:.2f} s")

# The DOS vector poked away (the DOS clock stands still): beeps and tones still end.
session("stopped clock", "poke 0, 132, 255\nbeep\nsound 440, 200\nsound 0, 100\nprint \"done\"\n", 10,
        expect="done")
# The keyboard vector poked away: the editor still reads lines, and the end of input ends it.
session("dead keyboard vector", "poke 0, 88, 255\nprint \"read\"\nprint 1 + 1\n", 10, expect="\n2\n")
# The type-ahead ring's tail or head poked off its entries: no stale key comes round for ever.
session("ring tail poked away", "poke 64, 28, 81\nprint 1 + 1\n", 10, expect="\n2\n")
session("ring head poked odd", "poke 64, 26, 31\nprint 1 + 1\n", 10, expect="\n2\n")
session("dead keyboard vector, inkey", "poke 0, 88, 255\nprint inkey()\n", 10, expect="\n0\n")

# 30,000 numbers or texts sort in well under a second; a mixed array still sorts (bubble).
program = ("10 dim a(29999)\n20 for i = 0 to 29999: a(i) = 30000 - i: next i\n"
           "30 sort a, 1: print a(0); \" \"; a(29999)\n"
           "40 for i = 0 to 29999: a(i) = chr(65 + i mod 26) + i: next i\n"
           "50 sort a, -1: print a(0); \" \"; a(29999)\n"
           "60 dim b(3): b(0) = \"x\": b(1) = 2: b(2) = \"a\": b(3) = 1\n"
           "70 sort b, 1: print b(0); b(1); b(2); b(3)\nrun\n")
took = session("sort", program, 20, expect="1 30000\nZ9983 A0\n12ax\n")
if took is not None and took > 3.0:
    failures.append(f"sort: took {took:.2f} s")

# Break ends a long bubble sort (numbers mixed with texts) and a long tone.
interrupted("break in sort",
            "10 dim a(29999): a(0) = \"x\"\n20 for i = 1 to 29999: a(i) = i: next i\n"
            "30 sort a, -1\nrun\n", 1.0, signal.SIGINT, "Break in 30.")
interrupted("break in a tone", "10 sound 440, 30000\nrun\n", 0.5, signal.SIGINT, "Break in 10.")
interrupted("break in a stopped-clock tone", "poke 0, 132, 255\n10 sound 440, 30000\nrun\n", 0.5,
            signal.SIGINT, "Break in 10.")
interrupted("terminate a busy loop", "10 goto 10\nrun\n", 0.5, signal.SIGTERM, None)
# Break ends a jump to itself and loops with nothing inside, which run their passes in place.
interrupted("break in a jump to itself", "10 goto 10\nrun\n", 0.5, signal.SIGINT, "Break in 10.")
interrupted("break in empty loops",
            "10 for i = 1 to 30000: for j = 1 to 30000: for k = 1 to 30000: next k: next j: next i\nrun\n",
            0.5, signal.SIGINT, "Break in 10.")

for f in failures:
    print("bounded_waits: FAIL:", f, file=sys.stderr)
os.chdir("/")
scratch.cleanup()
if failures:
    sys.exit(1)
print("bounded_waits: ok")
PY
