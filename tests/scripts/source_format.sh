#!/usr/bin/env bash
# Every C++ source file is as the project's .clang-format writes it (tools/format.sh).
# Skipped where clang-format or the git checkout is missing.
# Usage: source_format.sh path/to/morvenix
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v clang-format >/dev/null || { echo "source_format: skipped: clang-format is not installed"; exit 77; }
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || { echo "source_format: skipped: not a git checkout"; exit 77; }
if ! out=$("$root/tools/format.sh" --check 2>&1); then
    echo "$out" | grep -m 20 'error:' >&2
    echo "source_format: FAIL: files differ from .clang-format; run tools/format.sh" >&2
    exit 1
fi
echo "source_format: passed"
