#!/usr/bin/env python3
"""Run one transcript test: a BASIC session in the stream backend.

A transcript file is either a plain session (what the interpreter prints after
its banner, with every typed line after a "> " prompt) or a list of sections:

  --- args               one argument per line
  --- env NAME=VALUE     an environment variable for the session
  --- file NAME          a file created in the session's directory
  --- copy PATH          a file of the source tree (PATH from its root) copied in
  --- stdin              standard input, exactly (else taken from the prompts)
  --- session            expected output after the banner line
  --- output             expected output, whole
  --- status             expected exit status (default 0)
  --- stderr             expected standard error, exactly
  --- expect-file NAME   expected content of a file after the session
  --- expect-size NAME   expected size of a file, or "absent"
  --- expect-png NAME    checks of a picture file, one a line (see check_png)
  --- server recorder    the recording test server ($MORVENIX_RECORDER) copied in
                         as graph.dll
  --- isolated           the interpreter runs as a copy in a folder of its own, so
                         that no graphics server is found beside it

Without a stdin section the input is the text after "> " on each line of the
expected output that starts with a prompt, the last line excepted.

Without a stderr section standard error must be empty.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

BANNER = b"Morvenix, Version 2.2\n"
SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse(data):
    if not data.startswith(b"--- "):
        return [("session", b"", data)]
    sections = []
    for chunk in re.split(rb"(?m)^(--- [^\n]*)\n", data)[1:]:
        if chunk.startswith(b"--- "):
            head = chunk[4:].decode().strip().split(" ", 1)
            sections.append([head[0], head[1] if len(head) > 1 else "", b""])
        else:
            sections[-1][2] = chunk
    return sections


def typed_lines(expected):
    lines = expected.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return b"".join(l[2:] + b"\n" for l in lines[:-1] if l.startswith(b"> "))


def show(b):
    return b.decode("latin-1")


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit indexed, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, palette, header = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if (depth, colour_type, interlace) != (8, 3, 0) or palette is None:
        raise ValueError(f"not 8-bit indexed non-interlaced: depth {depth}, "
                         f"colour type {colour_type}, interlace {interlace}")
    raw, rows, previous = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        start = y * (width + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + width])
        for x in range(width):
            a = line[x - 1] if x else 0
            b, c = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([palette[i] for i in line])
        previous = line
    return width, height, rows


def check_png(path, body):
    """Lines: "size W H"; "X Y RRGGBB" (one pixel); "X1 Y1 X2 Y2 RRGGBB" (every pixel of
    the rectangle, corners included); "any X1 Y1 X2 Y2 RRGGBB" (at least one pixel of the
    rectangle); "count RRGGBB N" (pixels of that colour in the whole picture)."""
    try:
        width, height, rows = read_png(path)
    except (OSError, ValueError) as e:
        return [f"{os.path.basename(path)}: {e}"]
    failures = []
    for line in body.decode().splitlines():
        f = line.split()
        if not f or f[0].startswith("#"):
            continue
        if f[0] == "size":
            if (width, height) != (int(f[1]), int(f[2])):
                failures.append(f"size {width}x{height}, expected {f[1]}x{f[2]}")
            continue
        if f[0] == "count":
            want = tuple(bytes.fromhex(f[1]))
            n = sum(row.count(want) for row in rows)
            if n != int(f[2]):
                failures.append(f"{n} pixels of {f[1]}, expected {f[2]}")
            continue
        if f[0] == "any":
            want = tuple(bytes.fromhex(f[5]))
            x1, y1, x2, y2 = map(int, f[1:5])
            if not any(rows[y][x] == want for y in range(max(y1, 0), min(y2 + 1, height))
                       for x in range(max(x1, 0), min(x2 + 1, width))):
                failures.append(f"no pixel of {f[5]} in {x1},{y1} to {x2},{y2}")
            continue
        want = tuple(bytes.fromhex(f[-1]))
        x1, y1 = int(f[0]), int(f[1])
        x2, y2 = (int(f[2]), int(f[3])) if len(f) == 5 else (x1, y1)
        for y in range(y1, y2 + 1):
            for x in range(x1, x2 + 1):
                got = rows[y][x] if 0 <= x < width and 0 <= y < height else None
                if got != want:
                    shown = "outside" if got is None else bytes(got).hex().upper()
                    failures.append(f"pixel {x},{y} is {shown}, expected {f[-1]} ({line})")
                    break
            else:
                continue
            break
    return [f"{os.path.basename(path)}: {m}" for m in failures]


def main():
    binary, test = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(test, "rb") as f:
        sections = parse(f.read())
    args, env, stdin, expected, status = [], dict(os.environ), None, None, 0
    expected_stderr = None
    files, expect_files, expect_sizes, expect_pngs = [], [], [], []
    isolated = False
    env.pop("EDITOR", None)
    # A graphics server draws off-screen: no test opens a window.
    env["SDL_VIDEODRIVER"] = "offscreen"
    for kind, name, body in sections:
        if kind == "args":
            args = [a for a in body.decode().split("\n") if a != ""]
        elif kind == "env":
            key, _, value = name.partition("=")
            env[key] = value
        elif kind == "file":
            files.append((name, body, 0o644))
        elif kind == "copy":
            with open(os.path.join(SOURCE_ROOT, name), "rb") as f:
                files.append((os.path.basename(name), f.read(), 0o644))
        elif kind == "stdin":
            stdin = body
        elif kind == "session":
            expected = BANNER + body
        elif kind == "output":
            expected = body
        elif kind == "status":
            status = int(body.strip())
        elif kind == "stderr":
            expected_stderr = body
        elif kind == "expect-file":
            expect_files.append((name, body))
        elif kind == "expect-size":
            expect_sizes.append((name, body.decode().strip()))
        elif kind == "expect-png":
            expect_pngs.append((name, body))
        elif kind == "server":
            recorder = os.environ.get("MORVENIX_RECORDER")
            if name != "recorder" or not recorder:
                sys.exit(f"{test}: no server {name!r} (is MORVENIX_RECORDER set?)")
            with open(recorder, "rb") as f:
                files.append(("graph.dll", f.read(), 0o755))
        elif kind == "isolated":
            isolated = True
        else:
            sys.exit(f"unknown section {kind} in {test}")
    if stdin is None:
        stdin = typed_lines(expected[len(BANNER):] if expected.startswith(BANNER) else expected)
    work = tempfile.mkdtemp(prefix="morvenix-")
    try:
        for name, body, mode in files:
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(body)
            os.chmod(path, mode)
        program = binary
        if isolated:
            alone = os.path.join(work + "-bin")
            os.makedirs(alone)
            program = os.path.join(alone, "morvenix")
            shutil.copy2(binary, program)
        run = subprocess.run([program] + args, input=stdin, capture_output=True,
                             cwd=work, env=env, timeout=50)
        failures = []
        if run.stdout != expected:
            failures.append("output differs:\n--- expected\n" + show(expected) +
                            "\n--- actual\n" + show(run.stdout))
        if run.returncode != status:
            failures.append(f"exit status {run.returncode}, expected {status}")
        for name, body in expect_files:
            path = os.path.join(work, name)
            actual = open(path, "rb").read() if os.path.exists(path) else None
            if actual != body:
                failures.append(f"file {name} differs:\n--- expected\n{show(body)}\n--- actual\n"
                                + ("(absent)" if actual is None else show(actual)))
        for name, size in expect_sizes:
            path = os.path.join(work, name)
            actual = str(os.path.getsize(path)) if os.path.exists(path) else "absent"
            if actual != size:
                failures.append(f"file {name} has size {actual}, expected {size}")
        for name, body in expect_pngs:
            failures += check_png(os.path.join(work, name), body)
        if expected_stderr is not None:
            if run.stderr != expected_stderr:
                failures.append("standard error differs:\n--- expected\n" +
                                show(expected_stderr) + "\n--- actual\n" + show(run.stderr))
        elif run.stderr:
            failures.append("standard error:\n" + show(run.stderr))
        if failures:
            print("\n".join(failures))
            sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(work + "-bin", ignore_errors=True)


if __name__ == "__main__":
    main()
