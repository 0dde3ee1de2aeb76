#!/usr/bin/env bash
# Builds Morvenix (Release, in build/) and times it next to brandy and yabasic on the
# classic benchmarks (bench/classic/run-morvenix.sh, which prints the ratio table and keeps
# its figures in bench/classic/results/). Installs nothing: the peers and the timer are
# only needed here, not to build or test.
# Usage: tools/bench.sh [-n RUNS] [-b "empty bm1 bm2 ..."]
set -euo pipefail
cd "$(dirname "$0")/.."
args=()
while getopts "n:b:" opt; do
    case $opt in
        n) args+=(-n "$OPTARG") ;;
        b) args+=(-b "$OPTARG") ;;
        *) sed -n '2,6p' "$0"; exit 2 ;;
    esac
done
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
exec bench/classic/run-morvenix.sh "${args[@]}" build/morvenix
