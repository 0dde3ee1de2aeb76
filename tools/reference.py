#!/usr/bin/env python3
"""The reference of every built-in, statement and command (docs/reference.md).

  tools/reference.py man              writes the manual page docs/morvenix-builtins.7
  tools/reference.py index            rewrites the index at the top of the reference
  tools/reference.py check [MORVENIX] checks the reference against the interpreter's own
                                      tables, its index and the manual page; given the
                                      interpreter, also runs every example as a transcript

An entry is a "### name" heading ("### name (kind)" where two tables hold the name), then
the items "- Kind:", "- Arguments:", "- Result:", "- Statement:", "- Errors:", the optional
"- Typed:" (lines typed while the line before the example's first output runs, each in
backquotes, ^B for Ctrl-B) and "- Environment:" (`NAME=VALUE` for the session), and
"- Example:" with a fenced session. Marks after the fence's language: "graphics" (needs the
graphics server), "any-digits" (each digit of the output may differ: times, dates), "ends"
(the session ends there, no prompt follows).
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REFERENCE = os.path.join(ROOT, "docs", "reference.md")
PAGE = os.path.join(ROOT, "docs", "morvenix-builtins.7")
sys.path.insert(0, os.path.join(ROOT, "tests"))
import run_transcript  # noqa: E402  (the transcript format and its runner)

FIELDS = ["Kind", "Arguments", "Result", "Statement", "Errors"]
KINDS = {"built-in", "statement", "command"}
MARKS = {"graphics", "any-digits", "ends"}


class Entry:
    def __init__(self, name, suffix, heading, group, line):
        self.name, self.heading, self.group, self.line = name, heading, group, line
        self.suffix = suffix  # the kind in the heading, where two tables hold the name
        self.fields = {}
        self.typed = []
        self.environment = []
        self.marks = set()
        self.example = None  # the session's lines

    @property
    def kind(self):
        return self.fields.get("Kind", "")

    @property
    def anchor(self):
        return re.sub(r"[^a-z0-9 -]", "", self.heading.lower()).replace(" ", "-")


class Reference:
    def __init__(self):
        self.title = ""
        self.intro = []  # paragraphs of the opening text
        self.groups = []  # (title, paragraphs, entries)
        self.errors = []


def read_tables():
    """The interpreter's own lists: {built-in: statement argument count or None},
    [statement words], [command words]."""
    def source(path):
        with open(os.path.join(ROOT, path)) as f:
            return f.read()

    builtins = {}
    for name, count in re.findall(r"X\((\w+),\s*(no_statement_form|-?\d+)\)",
                                  source("src/base/builtin_names.h")):
        builtins[name] = None if count == "no_statement_form" else int(count)
    rows = re.search(r"statement_rows = std::to_array<statement_row>\(\{(.*?)\}\);",
                     source("src/compiler/pcode.cpp"), re.S)
    statements = re.findall(r'\{"(\w+)",\s*compile_\w+\}', rows.group(1)) if rows else []
    rows = re.search(r"command_rows = std::to_array<command_row>\(\{(.*?)\}\);",
                     source("src/shell/commands.cpp"), re.S)
    commands = re.findall(r'\{"(\w+)",\s*command_\w+\}', rows.group(1)) if rows else []
    return builtins, statements, commands


def parse_reference(text):
    ref = Reference()
    lines = text.split("\n")
    group = None
    entry = None
    paragraph = []
    i = 0

    def flush_paragraph():
        if paragraph:
            target = ref.intro if group is None else group[1]
            if entry is None:
                target.append(" ".join(paragraph))
            paragraph.clear()

    while i < len(lines):
        line = lines[i]
        number = i + 1
        i += 1
        if line.startswith("# "):
            ref.title = line[2:].strip()
            continue
        if line.startswith("## "):
            flush_paragraph()
            entry = None
            group = (line[3:].strip(), [], [])
            ref.groups.append(group)
            continue
        if line.startswith("### "):
            flush_paragraph()
            heading = line[4:].strip()
            m = re.fullmatch(r"(\w+)(?: \((built-in|statement|command)\))?", heading)
            if not m or group is None:
                ref.errors.append(f"line {number}: a heading that is not '### name [(kind)]'")
                entry = None
                continue
            entry = Entry(m.group(1), m.group(2), heading, group[0], number)
            group[2].append(entry)
            continue
        if entry is not None:
            m = re.match(r"- (\w+):\s*(.*)$", line)
            if m:
                field, value = m.group(1), m.group(2)
                # A field goes on over the lines indented below it.
                while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                    value += " " + lines[i].strip()
                    i += 1
                if field in FIELDS:
                    if field in entry.fields:
                        ref.errors.append(f"line {number}: {entry.heading}: {field} twice")
                    entry.fields[field] = value.strip()
                elif field == "Typed":
                    entry.typed = re.findall(r"`([^`]*)`", value)
                elif field == "Environment":
                    entry.environment = re.findall(r"`([^`]*)`", value)
                elif field == "Example":
                    while i < len(lines) and not lines[i].strip():
                        i += 1
                    fence = re.fullmatch(r"```(\w*)((?: [\w-]+)*)", lines[i]) if i < len(lines) else None
                    if not fence:
                        ref.errors.append(f"line {number}: {entry.heading}: no fenced example")
                        continue
                    entry.marks = set(fence.group(2).split())
                    body = []
                    i += 1
                    while i < len(lines) and lines[i] != "```":
                        body.append(lines[i])
                        i += 1
                    i += 1
                    entry.example = body
                else:
                    ref.errors.append(f"line {number}: {entry.heading}: unknown item {field}")
                continue
            if line.strip():
                ref.errors.append(f"line {number}: {entry.heading}: text outside the items")
            continue
        if line.strip():
            paragraph.append(line.strip())
        else:
            flush_paragraph()
    flush_paragraph()
    return ref


def entries(ref):
    return [e for _, _, group_entries in ref.groups for e in group_entries]


def index_text(ref):
    lines = []
    for title, _, group_entries in ref.groups:
        if not group_entries:
            continue
        names = ", ".join(f"[{e.heading}](#{e.anchor})" for e in group_entries)
        lines.append(f"- {title}: {names}")
    return "\n".join(lines)


def index_section(text):
    """(start, end) of the index's body in the reference text."""
    m = re.search(r"^## Index\n\n(.*?)\n\n(?=## )", text, re.S | re.M)
    return (m.start(1), m.end(1)) if m else None


def first_code(value):
    m = re.search(r"`([^`]*)`", value)
    return m.group(1) if m else None


def check_entries(ref, tables):
    builtins, statements, commands = tables
    problems = list(ref.errors)
    if not builtins or not statements or not commands:
        return problems + ["the interpreter's tables could not be read from the sources"]
    table_of = {"built-in": set(builtins), "statement": set(statements), "command": set(commands)}
    words_in = {}
    for kind, words in table_of.items():
        for w in words:
            words_in.setdefault(w, []).append(kind)
    seen = {}
    for e in entries(ref):
        where = f"line {e.line}: {e.heading}"
        missing = [f for f in FIELDS if not e.fields.get(f)]
        if missing:
            problems.append(f"{where}: no {', '.join(missing)}")
        if e.kind not in KINDS:
            problems.append(f"{where}: kind '{e.kind}' is none of {', '.join(sorted(KINDS))}")
            continue
        if e.name not in table_of[e.kind]:
            problems.append(f"{where}: '{e.name}' is no {e.kind} of the interpreter's tables")
            continue
        if (e.name, e.kind) in seen:
            problems.append(f"{where}: a second entry for the {e.kind} {e.name}")
        seen[(e.name, e.kind)] = e
        shared = len(words_in[e.name]) > 1
        if shared and e.suffix != e.kind:
            problems.append(f"{where}: the heading must be '### {e.name} ({e.kind})', "
                            f"since {' and '.join(words_in[e.name])} tables hold the name")
        if not shared and e.suffix:
            problems.append(f"{where}: the heading needs no kind, one table holds the name")
        statement = e.fields.get("Statement", "")
        if e.kind == "built-in":
            count = builtins[e.name]
            code = first_code(statement)
            if count is None:
                if not statement.startswith("none"):
                    problems.append(f"{where}: the built-in has no statement form, "
                                    "so Statement must begin with 'none'")
            elif code is None or code.split(" ", 1)[0] != e.name:
                problems.append(f"{where}: Statement must begin with `{e.name} ...` "
                                f"({count} arguments)")
            else:
                rest = code.split(" ", 1)[1].strip() if " " in code else ""
                given = len(rest.split(",")) if rest else 0
                if given != count:
                    problems.append(f"{where}: the statement form takes {count} arguments, "
                                    f"the entry shows {given}")
        else:
            code = first_code(statement)
            if code is None or e.name not in re.findall(r"\w+", code.lower()):
                problems.append(f"{where}: Statement must show the {e.kind}'s form with the "
                                f"word {e.name} in backquotes")
        if not e.example or not any(PROMPT.match(l) for l in e.example):
            problems.append(f"{where}: the example has no typed line")
        # A longer line wraps on the 80-column screen when the interpreter echoes it.
        if any(len(l) > 79 for l in e.example or []):
            problems.append(f"{where}: an example line is longer than 79 characters")
        unknown = e.marks - MARKS
        if unknown:
            problems.append(f"{where}: unknown example marks {', '.join(sorted(unknown))}")
    # Where the graphics server is not built, only the marked examples are left out.
    drawing = {e.name for title, _, group_entries in ref.groups if title == "Graphics"
               for e in group_entries}
    for e in entries(ref):
        typed = " ".join(re.sub(r'"[^"]*"', "", l) for l in e.example or [] if PROMPT.match(l))
        if "graphics" not in e.marks and drawing & set(re.findall(r"\w+", typed.lower())):
            problems.append(f"line {e.line}: {e.heading}: the example draws, so its fence "
                            "needs the mark graphics")
    for kind, words in table_of.items():
        for w in sorted(words):
            if (w, kind) not in seen:
                problems.append(f"the {kind} {w} has no entry")
    return problems


# The manual page.

def roff_escape(text):
    text = text.replace("\\", "\\e")
    return text


def roff_inline(text):
    """Markdown inline text to roff: code in bold, links as their text."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    out = []
    for k, part in enumerate(re.split(r"`([^`]*)`", text)):
        part = roff_escape(part)
        if k % 2:
            out.append("\\fB" + part.replace("-", "\\-") + "\\fR")
        else:
            part = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", part)
            out.append(re.sub(r"\*([^*]+)\*", r"\\fI\1\\fR", part))
    return "".join(out)


def roff_line(line):
    """A line of text that no roff request can be mistaken for."""
    return "\\&" + line if line.startswith((".", "'")) else line


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        m = re.search(r"project\(morvenix VERSION (\d+)\.(\d+)", f.read())
    return f"{m.group(1)}.{m.group(2)}" if m else "?"


def manual_page(ref):
    out = [
        f'.TH MORVENIX-BUILTINS 7 "" "Morvenix {version()}" "Morvenix Manual"',
        ".SH NAME",
        "morvenix-builtins \\- every built-in, statement and command of morvenix",
        ".SH DESCRIPTION",
    ]
    for paragraph in ref.intro:
        out += [".PP", roff_line(roff_inline(paragraph))]
    for title, paragraphs, group_entries in ref.groups:
        if title == "Index":
            continue
        out.append(f'.SH "{roff_escape(title.upper())}"')
        for paragraph in paragraphs:
            out += [".PP", roff_line(roff_inline(paragraph))]
        for e in group_entries:
            out.append(f'.SS "{roff_escape(e.heading)}"')
            items = [(f, e.fields.get(f, "")) for f in FIELDS]
            if e.environment:
                items.append(("Environment", " ".join(f"`{v}`" for v in e.environment)))
            if e.typed:
                items.append(("Typed", ", then ".join(f"`{t}`" for t in e.typed)))
            for field, value in items:
                out += [".TP 13", f".B {field}", roff_line(roff_inline(value))]
            out += [".TP 13", ".B Example", ".nf", ".ft CR"]
            out += [roff_line(roff_escape(l).replace("-", "\\-")) for l in e.example or []]
            out += [".ft R", ".fi"]
    out += [".SH SEE ALSO", ".BR morvenix (1)", ""]
    return "\n".join(out)


# The examples as transcripts.

PROMPT = re.compile(r" *> ")  # a typed line; inside a border the prompt is indented


def session_of(e):
    """(standard input, expected session) of an example."""
    # A prompt with nothing typed after it ends in a blank, which the reference leaves out;
    # so may the last line, where the session's last prompt follows other output.
    shown = [l + " " if re.fullmatch(r" *>", l) else l for l in e.example]
    if shown[-1].endswith(">"):
        shown[-1] += " "
    typed, before_output = [], None
    for l in shown:
        m = PROMPT.match(l)
        if m and l[m.end():]:
            typed.append(l[m.end():])
        elif before_output is None:
            before_output = len(typed)
    # The lines of Typed are read while the line before the first output runs.
    k = len(typed) if before_output is None else before_output
    keys = [re.sub(r"\^([A-Z])", lambda c: chr(ord(c.group(1)) - 64), t) for t in e.typed]
    stdin = typed[:k] + keys + typed[k:]
    expected = "".join(l + "\n" for l in shown)
    # Unless the session ends, or the example shows its own last prompt, one follows.
    ends = "ends" in e.marks or (typed and typed[-1].strip() == "quit")
    if not ends and not shown[-1].endswith("> "):
        expected += "> \n"
    return "".join(s + "\n" for s in stdin), expected


def run_example(binary, e, work):
    stdin, expected = session_of(e)
    if "any-digits" in e.marks:
        # run_transcript compares exactly, so these few run here, set up as it sets them up.
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
        env.pop("EDITOR", None)
        env.update(v.split("=", 1) for v in e.environment)
        scratch = tempfile.mkdtemp(dir=work)
        run = subprocess.run([binary], input=stdin.encode(), capture_output=True, cwd=scratch,
                             env=env, timeout=50)
        want = run_transcript.BANNER.decode() + expected
        pattern = re.compile("".join("[0-9]" if c.isdigit() else re.escape(c) for c in want))
        if not pattern.fullmatch(run.stdout.decode("latin-1")) or run.stderr:
            return (f"{e.heading}: output differs:\n--- expected (any digits)\n{want}"
                    f"\n--- actual\n{run.stdout.decode('latin-1')}{run.stderr.decode('latin-1')}")
        return None
    path = os.path.join(work, f"{e.group}-{e.heading}.txt".replace(" ", "_").replace("/", "_"))
    with open(path, "w", encoding="latin-1") as f:
        f.write("".join(f"--- env {v}\n" for v in e.environment)
                + "--- stdin\n" + stdin + "--- session\n" + expected)
    run = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "run_transcript.py"),
                          binary, path], capture_output=True, timeout=120)
    if run.returncode != 0:
        return f"{e.heading}: " + (run.stdout + run.stderr).decode("latin-1").rstrip()
    return None


def run_examples(binary, ref):
    has_server = os.path.exists(os.path.join(os.path.dirname(binary), "graph.dll"))
    chosen = [e for e in entries(ref) if e.example and (has_server or "graphics" not in e.marks)]
    skipped = sum(1 for e in entries(ref) if e.example) - len(chosen)
    with tempfile.TemporaryDirectory(prefix="morvenix-reference-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(lambda e: run_example(binary, e, work), chosen))
    failures = [r for r in results if r]
    return len(chosen), skipped, failures


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    with open(REFERENCE, encoding="utf-8") as f:
        text = f.read()
    ref = parse_reference(text)
    if command == "man":
        with open(PAGE, "w") as f:
            f.write(manual_page(ref))
        return 0
    if command == "index":
        span = index_section(text)
        if not span:
            sys.exit("no '## Index' section followed by a blank line")
        with open(REFERENCE, "w", encoding="utf-8") as f:
            f.write(text[:span[0]] + index_text(ref) + text[span[1]:])
        return 0
    if command != "check":
        sys.exit(__doc__)
    problems = check_entries(ref, read_tables())
    if not text.isascii():
        problems.append("the reference holds characters outside ASCII, which the page cannot show")
    span = index_section(text)
    if not span or text[span[0]:span[1]] != index_text(ref):
        problems.append("the index is not the list of entries; run tools/reference.py index")
    try:
        with open(PAGE) as f:
            page = f.read()
    except OSError:
        page = None
    if page != manual_page(ref):
        problems.append("docs/morvenix-builtins.7 is out of date; run tools/reference.py man")
    for p in problems:
        print(p)
    count = len(entries(ref))
    if len(sys.argv) > 2:
        ran, skipped, failures = run_examples(os.path.abspath(sys.argv[2]), ref)
        for failure in failures:
            print(failure)
        print(f"reference: {count} entries, {ran} examples run, {len(failures)} failed"
              + (f", {skipped} skipped (no graphics server beside the interpreter)"
                 if skipped else ""))
        problems += failures
    else:
        print(f"reference: {count} entries checked against the tables (examples not run)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
