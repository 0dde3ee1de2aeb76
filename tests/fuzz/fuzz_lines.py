#!/usr/bin/env python3
"""Feeds random and mutated BASIC lines through the interpreter for a bounded time.

Every session must end by itself with status 0 (standard input ends as quit does) and
print nothing on standard error; a crash, a sanitizer report or a hang is a failure.
Sessions that loop are stopped with SIGINT, which the interpreter takes as a Ctrl-C.
Words that reach outside the sandbox directory (files, directories, commands) are left
out of the vocabulary and filtered from mutated lines.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SEEDS = [
    "10 print 2+3", "20 for i = 1 to 3: print i: next i", "30 if a then b = 1 else b = 2",
    "40 gosub 100", "100 return", "50 goto 10", "print 1; 2,3", "dim a(10), b(2, 3)",
    "a(1) = 5: print a(1)", "input a, b", "line input a$", "data 1, \"two\", 3.5",
    "read x, y", "restore", "open #1, \"w\", \"f.txt\"", "print #1, \"x\"", "close #1",
    "on error goto 200", "resume next", "error 7", "print mid(\"abcdef\", 2, 3)",
    "print instr(2, \"abcabc\", \"c\")", "print left(s$, 2) + right(s$, 1)", "x = 1e5 * 2.5",
    "print 0x1f & 017 | 5 ` 3", "print not a = b or c", "print -x ^ 2", "swap a, b",
    "common x", "erase a", "sort a, -1", "shift a, 1", "print parse(t, \"\", \"\", \" \", \",\")",
    "print chr(65); asc(\"A\"); len(\"abc\")", "print rnd(1), sgn(-2), int(-2.5), fix(2.7)",
    "print hex(255), oct(8), dec(\"0x1A\")", "print sqr(2), log(1), exp(1), atn(1)",
    "list", "list 10-20", "run", "run 20", "new", "delete 10", "renum", "renum 100, 5",
    "dis", "stop", "cont", "tron", "troff", "print foreground(4); background()",
    "locate 5, 10: print \"x\"", "print tab(12); \"y\"", "print lookup(\"red\")",
    "print peek(0, 1047)", "poke 47104, 0, 65", "print inkey()", "execute \"print 9\"",
    "if x > 1", "then", "else", "end if", "print copy(\"ab\", 3); space(2)",
    "print strins(\"abc\", 2, \"XY\"); strovr(\"abc\", 3, \"XYZ\")", "print cat(1, 2, 3)",
    "print err(); erl(); erm()", "savescreen s: restorescreen s", "wintop 5: border",
    "print argc(); argv(0)", "print fre(0)", "clear", "print eof(1)", "print access(\"x\")",
]
VOCABULARY = (
    "print input line if then else end for to step next goto gosub return on error resume "
    "dim erase swap common data read restore open close let rem run list new delete renum "
    "dis stop cont tron troff and or not mod abs mid left right len chr asc instr parse "
    "cat copy space strins strovr rnd sgn int fix cint sqr log exp sin cos tan atn hex oct "
    "dec sort shift load store foreground background locate tab lookup peek poke inkey "
    "execute chain savescreen restorescreen wintop winbottom winleft winright border cls "
    "argc argv fre eof access err erl erm a b c i j x y s$ a$ t 0 1 2 10 20 100 32767 "
    "40000 -1 0x1f 017 1e5 1.5 .5 \"abc\" \"\" \"a,b\" + - * / \\ ^ & | ` ~ = < > <= >= "
    "<> ( ) , ; : # ' 10 20 30"
).split()
FORBIDDEN = re.compile(r"(?i)(kill|rmdir|mkdir|chdir|shell|edit|link|save|open)|\"[^\"]*/")


def mutate(line, rng):
    b = bytearray(line.encode("latin-1"))
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(4)
        pos = rng.randrange(len(b) + 1)
        if op == 0:
            b[pos:pos] = bytes([rng.randrange(1, 256)])
        elif op == 1 and b:
            del b[min(pos, len(b) - 1)]
        elif op == 2 and b:
            b[min(pos, len(b) - 1)] = rng.randrange(1, 256)
        else:
            b[pos:pos] = rng.choice(VOCABULARY).encode()
    return bytes(b).replace(b"\n", b" ").replace(b"\r", b" ")


def random_line(rng):
    kind = rng.randrange(3)
    if kind == 0:
        return mutate(rng.choice(SEEDS), rng)
    words = [rng.choice(VOCABULARY) for _ in range(rng.randint(1, 12))]
    text = " ".join(words).encode()
    if kind == 1 and rng.random() < 0.5:
        text = str(rng.randint(1, 60) * 10).encode() + b" " + text
    return text


def session(binary, lines, work):
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, cwd=work,
                            env={"PATH": os.environ.get("PATH", ""), "COMSPEC": "/bin/true",
                                 "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", ""),
                                 "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "")})
    proc.stdin.write(b"\n".join(lines) + b"\n")
    proc.stdin.close()
    start = time.monotonic()
    deadline = start + 30
    while proc.poll() is None:
        if time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            return "hang", b""
        time.sleep(0.05)
        # Give the interpreter time to come up before the first Ctrl-C.
        if proc.poll() is None and time.monotonic() - start > 0.5:
            proc.send_signal(signal.SIGINT)
    return proc.returncode, proc.stderr.read()


def main():
    binary, seconds = os.path.abspath(sys.argv[1]), float(sys.argv[2])
    seed = int(os.environ.get("FUZZ_SEED", time.time()))
    rng = random.Random(seed)
    end = time.monotonic() + seconds
    sessions = lines_fed = 0
    while time.monotonic() < end:
        lines = [l for l in (random_line(rng) for _ in range(rng.randint(5, 60)))
                 if not FORBIDDEN.search(l.decode("latin-1"))]
        work = tempfile.mkdtemp(prefix="morvenix-fuzz-")
        try:
            status, err = session(binary, lines, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        sessions += 1
        lines_fed += len(lines)
        if status != 0 or err:
            print(f"seed {seed}: session {sessions} failed with status {status}")
            print(err.decode("latin-1")[-4000:])
            print("lines:")
            for l in lines:
                print("  " + l.decode("latin-1"))
            sys.exit(1)
    print(f"seed {seed}: {sessions} sessions, {lines_fed} lines, no failure")


if __name__ == "__main__":
    main()
