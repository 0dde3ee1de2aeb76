#!/usr/bin/env bash
# Soak: a long run of string building, array stores, DIM and ERASE, and GOSUB keeps its
# memory flat: the peak resident size at the end is within 10% of the peak after the first
# second. A round is 1,000 iterations of about eleven statements; SOAK_ROUNDS sets how many
# (default 3,000: some 33 million statements, a few seconds).
# Usage: [SOAK_ROUNDS=n] soak.sh path/to/morvenix
set -u
exec python3 - "$(realpath "$1")" "${SOAK_ROUNDS:-3000}" <<'PY'
import os, select, subprocess, sys, time

interpreter, rounds = sys.argv[1], int(sys.argv[2])
# Counters stay below a million: past it "%g" keeps six digits and i + 1 would equal i.
program = f"""10 dim a(99): k = 0: b = ""
20 for j = 1 to {rounds}
30 for i = 1 to 1000
40 s = "item " + i: a(k) = s + ":" + len(s): b = b + chr(65 + k \\ 4)
50 gosub 100
60 k = k + 1: if k > 99 then k = 0: if len(b) > 200 then b = "": erase a: dim a(99)
70 next i
80 next j
90 print "rounds "; j - 1; " ended"
95 end
100 t = left(a(k), 4) + mid(s, 2, 3) + right(b, 2): u = cat(t, s)
110 return
run
"""
finished = f"rounds {rounds} ended".encode()


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


proc = subprocess.Popen([interpreter], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
start = time.monotonic()
proc.stdin.write(program.encode())
proc.stdin.flush()
time.sleep(1.0)
first = peak_kb(proc.pid)
# The session then waits at the prompt, so the process is still there to be measured.
out = b""
deadline = start + 60 + rounds * 0.05
while finished not in out and time.monotonic() < deadline:
    ready, _, _ = select.select([proc.stdout], [], [], 1.0)
    if ready:
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            break
        out += chunk
took = time.monotonic() - start
last = peak_kb(proc.pid) if proc.poll() is None else 0
proc.kill()
proc.wait()
if finished not in out:
    sys.exit(f"soak: FAIL: the program did not finish in {took:.0f} s: {out[-300:]!r}")
print(f"soak: {rounds} rounds in {took:.1f} s; peak resident {first} kB after 1 s, {last} kB at the end")
if took < 1.5:
    sys.exit("soak: FAIL: the run ended too soon to compare; give it more rounds")
if last > first * 1.1:
    sys.exit("soak: FAIL: memory grew by more than 10%")
print("soak: ok")
PY
