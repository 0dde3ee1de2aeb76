#!/usr/bin/env bash
# Builds Morvenix (Release, in build/) and times it next to brandy and yabasic on a set of
# benchmarks: the classic ones (bench/classic) or programs of other shapes (bench/shapes).
# The set's run-morvenix.sh prints the ratio table and keeps its figures in the set's
# results/. Installs nothing: the peers and the timer are only needed here, not to build or
# test.
# Usage: tools/bench.sh [-s classic|shapes] [-n RUNS] [-b "bm1 bm2 ..." | -b "mandel ..."]
set -euo pipefail
cd "$(dirname "$0")/.."
set_name=classic
args=()
while getopts "s:n:b:" opt; do
    case $opt in
        s) set_name=$OPTARG ;;
        n) args+=(-n "$OPTARG") ;;
        b) args+=(-b "$OPTARG") ;;
        *) sed -n '2,7p' "$0"; exit 2 ;;
    esac
done
case $set_name in
    classic|shapes) ;;
    *) echo "tools/bench.sh: no benchmark set $set_name (classic or shapes)" >&2
       sed -n '2,7p' "$0"; exit 2 ;;
esac
missing=()
for tool in brandy yabasic hyperfine; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "tools/bench.sh: missing ${missing[*]}; install with:" >&2
    echo "  apt-get install brandy yabasic hyperfine" >&2
    exit 2
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target morvenix
exec "bench/$set_name/run-morvenix.sh" "${args[@]}" build/morvenix
