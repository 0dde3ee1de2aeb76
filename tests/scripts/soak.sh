#!/usr/bin/env bash
# Soak: a long run of string building, array stores, DIM and ERASE, and GOSUB keeps its
# memory flat: the peak resident size at the end is within 10% of the peak after the first
# second. The program runs for SOAK_SECONDS (default 4) and is then broken off with Ctrl-C;
# it must have run at least ten million statements by then (a round is 1,000 iterations of
# about eleven statements).
# Usage: [SOAK_SECONDS=n] soak.sh path/to/morvenix
set -u
exec python3 - "$(realpath "$1")" "${SOAK_SECONDS:-4}" <<'PY'
import os, select, signal, subprocess, sys, time

interpreter, seconds = sys.argv[1], float(sys.argv[2])
# Counters stay below a million: past it "%g" keeps six digits and i + 1 would equal i.
program = """10 dim a(99): k = 0: b = ""
20 for j = 1 to 999999
30 for i = 1 to 1000
40 s = "item " + i: a(k) = s + ":" + len(s): b = b + chr(65 + k \\ 4)
50 gosub 100
60 k = k + 1: if k > 99 then k = 0: if len(b) > 200 then b = "": erase a: dim a(99)
70 next i
80 next j
90 end
100 t = left(a(k), 4) + mid(s, 2, 3) + right(b, 2): u = cat(t, s)
110 return
run
"""
statements_per_round = 11_000


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def read_until(proc, text, limit):
    out, deadline = b"", time.monotonic() + limit
    while text not in out and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            out += chunk
    return out


proc = subprocess.Popen([interpreter], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
try:
    proc.stdin.write(program.encode())
    proc.stdin.flush()
    time.sleep(1.0)
    first = peak_kb(proc.pid)
    time.sleep(max(seconds - 1.0, 0.5))
    proc.send_signal(signal.SIGINT)
    out = read_until(proc, b"Break in", 10)
    # The session waits at the prompt again, so the process is still there to be measured.
    last = peak_kb(proc.pid)
    proc.stdin.write(b'print "rounds "; j - 1\n')
    proc.stdin.flush()
    out += read_until(proc, b"\n> ", 10)
finally:
    proc.kill()
    proc.wait()
text = out.decode(errors="replace")
if "Break in" not in text or "rounds " not in text.split("Break in")[-1]:
    sys.exit(f"soak: FAIL: unexpected session: {text[-300:]!r}")
rounds = int(text.split("\nrounds ")[-1].split()[0])
statements = rounds * statements_per_round
print(f"soak: {statements / 1e6:.0f} million statements in {seconds:.0f} s; "
      f"peak resident {first} kB after 1 s, {last} kB at the end")
if statements < 10_000_000:
    sys.exit("soak: FAIL: fewer than ten million statements ran")
if last > first * 1.1:
    sys.exit("soak: FAIL: memory grew by more than 10%")
print("soak: ok")
PY
