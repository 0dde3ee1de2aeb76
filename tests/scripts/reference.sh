#!/usr/bin/env bash
# The reference (docs/reference.md) has one entry for every built-in, statement and command
# of the interpreter's tables and none for anything else, each statement form as the list
# of built-ins has it, its manual page up to date and rendering without a warning, and
# every example giving its output when run as a transcript (graphics ones where the
# graphics server is built).
# Usage: reference.sh path/to/morvenix
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$root/tools/reference.py" check "$1" || {
    echo "reference: FAIL (docs/reference.md, or the page written from it)" >&2
    exit 1
}
if command -v groff >/dev/null; then
    warnings=$(groff -ww -z -t -man "$root/docs/morvenix-builtins.7" 2>&1)
    [ -z "$warnings" ] || { echo "reference: FAIL: manual page warnings: $warnings" >&2; exit 1; }
else
    echo "reference: the manual page's rendering not checked: groff is not installed"
fi
echo "reference: passed"
