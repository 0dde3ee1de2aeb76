#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (tests/fuzz/corpus/) from the transcript tests and
the examples, plus a few hand-made inputs for the key decoder, restorescreen and numbers.
Run it again after adding transcripts; it replaces the corpora it writes."""
import hashlib
import os
import re
import shutil
import struct
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests"))
import run_transcript  # noqa: E402  (its parser knows the transcript format)

corpus = os.path.join(root, "tests", "fuzz", "corpus")


def write(target, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def sessions():
    """The input of every transcript, as the interpreter would read it."""
    for folder, _, names in sorted(os.walk(os.path.join(root, "tests", "transcripts"))):
        for name in sorted(names):
            if not name.endswith(".txt"):
                continue
            data = open(os.path.join(folder, name), "rb").read()
            stdin, expected = None, b""
            for kind, _, body in run_transcript.parse(data):
                if kind == "stdin":
                    stdin = body
                elif kind in ("session", "output"):
                    expected = body
            if stdin is None:
                stdin = run_transcript.typed_lines(expected)
            yield stdin


for target in ("line", "program", "keys", "restorescreen", "numbers"):
    shutil.rmtree(os.path.join(corpus, target), ignore_errors=True)

lines, numbers = set(), set()
for stdin in sessions():
    write("program", stdin)
    for line in stdin.split(b"\n"):
        if line.strip():
            lines.add(line + b"\n")
        numbers.update(re.findall(rb"[-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?", line))
for name in sorted(os.listdir(os.path.join(root, "examples"))):
    if name.endswith(".bas"):
        write("program", open(os.path.join(root, "examples", name), "rb").read() + b"run\n")
for line in sorted(lines):
    write("line", line)

for text in sorted(numbers) + [b"1e+006", b"  -3.5e-7x", b"0x10", b"inf", b"nan", b"1e", b".5",
                               b"5.", b"-", b"9999999999999999999", b"1e400", b"1e-400",
                               b"2.2250738585072014e-308", b"4.9e-324", b"32768", b"-32769",
                               b"4294967296", b"\t\n 12", b"00000000000000000001.5"]:
    write("numbers", text)
for value in (0.0, -0.0, 1e6, 999999.5, 1e-5, 123456789.0, 5e-324, float("inf"), 0.1):
    write("numbers", struct.pack("<d", value))

keys = [b"a", b"\r", b"\n", b"\x7f", b"\x03", b"\x1b", b"\x1b[A", b"\x1b[1;5D", b"\x1bOP",
        b"\x1b[15~", b"\x1b[3;2~", b"\x1bb", b"\x1b[97;5u", b"\x1b[27;6;66~", b"\xc3\xa9",
        b"\xe2\x94\x80", b"\x1b[200~paste\x1b[201~", b"\x1b[<0;10;5M", b"\x1b[?1;2c"]
for k in keys:
    write("keys", k)
write("keys", b"".join(keys))

# Window edges (4 bytes), then images: empty, a header alone, a header with a few cells.
write("restorescreen", bytes([0, 0, 24, 79]))
write("restorescreen", bytes([2, 3, 10, 40]) + bytes([1, 2, 3, 10, 40, 5, 5, 0]))
write("restorescreen", bytes([0, 0, 24, 79]) + bytes(range(1, 40)) * 8)
write("restorescreen", bytes([250, 200, 3, 1]) + b"\x01" * 300)
print("seeds written to", corpus)
