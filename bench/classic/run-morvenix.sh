#!/usr/bin/env bash
# Time a Morvenix binary next to brandy and yabasic (and C on bm7 and sieve)
# on every benchmark, with hyperfine, and print a ratio table.
#
# usage: ./run-morvenix.sh [-n RUNS] [-b "bm1 bm2 ..."] PATH/TO/morvenix
#   -n RUNS   timed runs per command after one warm-up (default 5)
#   -b LIST   benchmarks (default: empty bm1..bm8 sieve strings); the table's
#             per-pass columns subtract the start-up time measured by "empty",
#             so keep "empty" in LIST for them
# For each benchmark: one run of `morvenix morvenix/BENCH.bas` (at most 600 s)
# whose output is checked against morvenix/expected.txt; then hyperfine runs
# morvenix, brandy and yabasic on the same benchmark with the same N, in turn.
# A benchmark whose check fails is still timed and marked "!" in the table;
# the script then exits with status 1.
# Needs: python3, gcc, make, hyperfine, brandy, yabasic (Debian packages
#   apt-get install brandy yabasic hyperfine).
# Results: results/morvenix-<date>/BENCH.{out,json} and table.txt there.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
RUNS=5
BENCHES="empty bm1 bm2 bm3 bm4 bm5 bm6 bm7 bm8 sieve strings"
while getopts "n:b:" opt; do
  case $opt in
    n) RUNS=$OPTARG ;;
    b) BENCHES=$OPTARG ;;
    *) sed -n '2,16p' "$HERE/run-morvenix.sh"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  sed -n '2,16p' "$HERE/run-morvenix.sh"; echo "run-morvenix.sh: give the path of an executable morvenix binary" >&2
  exit 2
fi
MVX=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
MVXQ=$(printf '%q' "$MVX")          # hyperfine -N splits its command like a shell

# the binary's path is resolved above, from where the script was called
cd "$HERE"
if [ ! -w . ]; then                  # a read-only copy: work in a writable one
  work=${TMPDIR:-/tmp}/morvenix-bench
  rm -rf "$work"; mkdir -p "$work"; cp -r . "$work"; chmod -R u+w "$work"; cd "$work"
  echo "run-morvenix.sh: this folder is read-only; working in $work" >&2
fi

python3 gen.py
make -s -C c
OUT=results/morvenix-$(date -u +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
export SDL_VIDEODRIVER=dummy        # brandy (SDL build) draws into no window
: >"$OUT/checks.txt"

for b in $BENCHES; do
  [ -f "morvenix/$b.bas" ] || { echo "no benchmark $b" >&2; exit 2; }
  echo "== $b (N=$(python3 gen.py --n morvenix "$b"))"
  # one checked run; stdin empty; the file's last lines are run and quit
  rc=0
  timeout 600 "$MVX" "morvenix/$b.bas" </dev/null >"$OUT/$b.out" 2>&1 || rc=$?
  if python3 check.py morvenix "$b" "$OUT/$b.out"; then
    echo "$b ok" >>"$OUT/checks.txt"
  else
    echo "$b MISMATCH (exit status $rc)" >>"$OUT/checks.txt"
    if [ $rc -eq 124 ]; then
      echo "  morvenix did not finish in 600 s: not timed"
      continue
    fi
  fi
  cmds=(-n "morvenix $b" "$MVXQ morvenix/$b.bas"
        -n "brandy $b" "brandy -quit progs/brandy/$b.bbc"
        -n "yabasic $b" "yabasic progs/yabasic/$b.yab")
  case $b in bm7|sieve) cmds+=(-n "C $b" "c/$b $(python3 gen.py --n c "$b")") ;; esac
  hyperfine -N -i --warmup 1 --runs "$RUNS" --style basic \
    --export-json "$OUT/$b.json" "${cmds[@]}" </dev/null
done

python3 - "$OUT" "$BENCHES" <<'PY' | tee "$OUT/table.txt"
import json, os, subprocess, sys
out, benches = sys.argv[1], sys.argv[2].split()
checks = dict(l.split(None, 1) for l in open(os.path.join(out, "checks.txt")) if l.strip())
med = {}      # (bench, who) -> median wall seconds
for b in benches:
    f = os.path.join(out, b + ".json")
    if not os.path.exists(f):
        continue
    for r in json.load(open(f))["results"]:
        who = r["command"].split()[0]
        med[b, who] = r["median"]
def n_of(b):
    return int(subprocess.check_output(["python3", "gen.py", "--n", "morvenix", b]))
who = ["morvenix", "brandy", "yabasic", "C"]
print("median wall seconds per run (whole process), and Morvenix / peer")
print("%-8s %6s %10s %10s %10s %8s %11s %12s %10s" % ("bench", "N", "morvenix", "brandy",
      "yabasic", "C", "mvx/brandy", "mvx/yabasic", "mvx/C"))
for b in benches:
    if (b, "morvenix") not in med:
        print("%-8s %6s   (not timed: %s)" % (b, "", checks.get(b, "?").strip()))
        continue
    m = med[b, "morvenix"]
    cells = ["%10.3f" % med[b, w] if (b, w) in med else "%10s" % "" for w in who[:3]]
    c = "%8.3f" % med[b, "C"] if (b, "C") in med else "%8s" % ""
    rat = ["%11.3g" % (m / med[b, "brandy"]), "%12.3g" % (m / med[b, "yabasic"]),
           "%10.3g" % (m / med[b, "C"]) if (b, "C") in med else "%10s" % ""]
    mark = "" if checks.get(b, "").startswith("ok") else "  ! " + checks.get(b, "?").strip()
    print("%-8s %6s %s %s %s%s" % (b, "" if b == "empty" else n_of(b), " ".join(cells), c,
                                   " ".join(rat), mark))
if all((("empty", w) in med) for w in who[:3]):
    print()
    print("milliseconds per original-size pass, start-up (the 'empty' median) subtracted")
    print("%-8s %11s %11s %11s %11s %11s" % ("bench", "morvenix", "brandy", "yabasic",
                                             "mvx/brandy", "mvx/yabasic"))
    for b in benches:
        if b == "empty" or (b, "morvenix") not in med:
            continue
        n = n_of(b)
        per = {w: (med[b, w] - med["empty", w]) / n * 1000 for w in who[:3]}
        print("%-8s %11.4g %11.4g %11.4g %11.3g %11.3g" % (
            b, per["morvenix"], per["brandy"], per["yabasic"],
            per["morvenix"] / per["brandy"], per["morvenix"] / per["yabasic"]))
PY
if grep -q MISMATCH "$OUT/checks.txt"; then
  echo "some check lines did not match: see $OUT/checks.txt" >&2
  exit 1
fi
