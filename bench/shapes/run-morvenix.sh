#!/usr/bin/env bash
# Time a Morvenix binary next to brandy and yabasic on every program of other
# shapes (Mandelbrot, bubble sort, string built-ins, ...), with hyperfine, and
# print a ratio table.
#
# usage: ./run-morvenix.sh [-n RUNS] [-b "mandel bubble ..."] PATH/TO/morvenix
#   -n RUNS   timed runs per command after one warm-up (default 5)
#   -b LIST   programs (default: all nine, in the order of the table)
# For each program: one run in each language (at most 600 s) whose output is
# checked against that language's expected.txt (with ../classic/check.py);
# then hyperfine runs morvenix, brandy and yabasic on it with the same N.
# A program whose check fails is still timed and marked "!" in the table;
# the script then exits with status 1.
# Needs: python3, hyperfine, brandy, yabasic (Debian packages
#   apt-get install brandy yabasic hyperfine).
# Results: results/morvenix-<date>/PROG.{morvenix,brandy,yabasic}.out,
#   PROG.json and table.txt there.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CHECK=$(cd "$HERE/../classic" && pwd)/check.py
RUNS=5
PROGS="mandel bubble strfuncs matrix gosub trig primesqr reverse recursion"
usage() { sed -n '2,17p' "$HERE/run-morvenix.sh"; }
while getopts "n:b:" opt; do
  case $opt in
    n) RUNS=$OPTARG ;;
    b) PROGS=$OPTARG ;;
    *) usage; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  usage; echo "run-morvenix.sh: give the path of an executable morvenix binary" >&2
  exit 2
fi
MVX=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
MVXQ=$(printf '%q' "$MVX")          # hyperfine -N splits its command like a shell

cd "$HERE"
if [ ! -w . ]; then                  # a read-only copy: work in a writable one
  work=${TMPDIR:-/tmp}/morvenix-shapes
  rm -rf "$work"; mkdir -p "$work"; cp -r . "$work"; chmod -R u+w "$work"; cd "$work"
  echo "run-morvenix.sh: this folder is read-only; working in $work" >&2
fi

OUT=results/morvenix-$(date -u +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
export SDL_VIDEODRIVER=dummy        # brandy (SDL build) draws into no window
: >"$OUT/checks.txt"

for b in $PROGS; do
  for f in "morvenix/$b.bas" "brandy/$b.bbc" "yabasic/$b.yab"; do
    [ -f "$f" ] || { echo "no program $f" >&2; exit 2; }
  done
  echo "== $b"
  cmds=(-n "morvenix $b" "$MVXQ morvenix/$b.bas"
        -n "brandy $b" "brandy -quit brandy/$b.bbc"
        -n "yabasic $b" "yabasic yabasic/$b.yab")
  # one checked run of each; stdin empty; brandy writes its check line to stderr
  bad=""
  for i in 1 4 7; do
    who=${cmds[i]%% *}
    rc=0
    # shellcheck disable=SC2086  # the command is split as hyperfine splits it
    eval timeout 600 ${cmds[i+1]} </dev/null >"$OUT/$b.$who.out" 2>&1 || rc=$?
    python3 "$CHECK" "$who" "$b" "$OUT/$b.$who.out" || bad="$bad $who(exit status $rc)"
  done
  if [ -z "$bad" ]; then
    echo "$b ok" >>"$OUT/checks.txt"
  else
    echo "$b MISMATCH$bad" >>"$OUT/checks.txt"
  fi
  hyperfine -N -i --warmup 1 --runs "$RUNS" --style basic \
    --export-json "$OUT/$b.json" "${cmds[@]}" </dev/null
done

python3 - "$OUT" "$PROGS" <<'PY' | tee "$OUT/table.txt"
import json, os, sys
out, progs = sys.argv[1], sys.argv[2].split()
checks = dict(l.split(None, 1) for l in open(os.path.join(out, "checks.txt")) if l.strip())
med = {}      # (prog, who) -> median wall seconds
for b in progs:
    f = os.path.join(out, b + ".json")
    if os.path.exists(f):
        for r in json.load(open(f))["results"]:
            med[b, r["command"].split()[0]] = r["median"]
print("median wall seconds per run (whole process), and Morvenix / peer")
print("%-10s %9s %9s %9s %11s %12s %11s" % ("program", "morvenix", "brandy", "yabasic",
      "mvx/brandy", "mvx/yabasic", "mvx/faster"))
for b in progs:
    if any((b, w) not in med for w in ("morvenix", "brandy", "yabasic")):
        print("%-10s   (not timed)" % b)
        continue
    m, br, ya = med[b, "morvenix"], med[b, "brandy"], med[b, "yabasic"]
    mark = "" if checks.get(b, "").startswith("ok") else "  ! " + checks.get(b, "?").strip()
    print("%-10s %9.3f %9.3f %9.3f %11.3g %12.3g %11.3g%s" % (
        b, m, br, ya, m / br, m / ya, m / min(br, ya), mark))
PY
if grep -q MISMATCH "$OUT/checks.txt"; then
  echo "some check lines did not match: see $OUT/checks.txt" >&2
  exit 1
fi
