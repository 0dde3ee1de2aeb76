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
  --- expect-file NAME   expected content of a file after the session
  --- expect-size NAME   expected size of a file, or "absent"

Without a stdin section the input is the text after "> " on each line of the
expected output that starts with a prompt, the last line excepted.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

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


def main():
    binary, test = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(test, "rb") as f:
        sections = parse(f.read())
    args, env, stdin, expected, status = [], dict(os.environ), None, None, 0
    files, expect_files, expect_sizes = [], [], []
    env.pop("EDITOR", None)
    for kind, name, body in sections:
        if kind == "args":
            args = [a for a in body.decode().split("\n") if a != ""]
        elif kind == "env":
            key, _, value = name.partition("=")
            env[key] = value
        elif kind == "file":
            files.append((name, body))
        elif kind == "copy":
            with open(os.path.join(SOURCE_ROOT, name), "rb") as f:
                files.append((os.path.basename(name), f.read()))
        elif kind == "stdin":
            stdin = body
        elif kind == "session":
            expected = BANNER + body
        elif kind == "output":
            expected = body
        elif kind == "status":
            status = int(body.strip())
        elif kind == "expect-file":
            expect_files.append((name, body))
        elif kind == "expect-size":
            expect_sizes.append((name, body.decode().strip()))
        else:
            sys.exit(f"unknown section {kind} in {test}")
    if stdin is None:
        stdin = typed_lines(expected[len(BANNER):] if expected.startswith(BANNER) else expected)
    work = tempfile.mkdtemp(prefix="morvenix-")
    try:
        for name, body in files:
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(body)
        run = subprocess.run([binary] + args, input=stdin, capture_output=True,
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
        if run.stderr:
            failures.append("standard error:\n" + show(run.stderr))
        if failures:
            print("\n".join(failures))
            sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
