#!/usr/bin/env bash
# Cost of one graphics call: a loop of 100,000 pixel statements and one of 10,000 lineto,
# each timed against the same loop without the call. A benchmark, not a test.
# Usage: bench/graphics.sh [build folder] [graph.dll to use instead of the one beside the
# interpreter] (SDL_VIDEODRIVER=offscreen unless set, so no window opens)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
server=${2:+$(realpath "$2")}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
[ -n "$server" ] && cp "$server" graph.dll

# $1: loop body (empty for the bare loop); the outer loop runs 200 times, the inner $2.
program() {
    cat <<BAS
10 mode 18
20 for y = 0 to 199
30 for x = 1 to $2
40 $1
50 next x
60 next y
70 mode -1
BAS
}

seconds() {
    program "$1" "$2" > bench.bas
    local start end
    start=$(date +%s%N)
    printf 'load "bench"\nrun\n' | "$build/morvenix" > /dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
}

# microseconds per call: (with - without) / calls, the best of three runs of each
measure() {
    local name=$1 body=$2 inner=$3 calls=$(( 200 * $3 )) best_with= best_without=
    for _ in 1 2 3; do
        local with without
        with=$(seconds "$body" "$inner")
        without=$(seconds "rem" "$inner")
        [ -z "$best_with" ] || [ "$with" -lt "$best_with" ] && best_with=$with
        [ -z "$best_without" ] || [ "$without" -lt "$best_without" ] && best_without=$without
    done
    awk -v n="$name" -v c="$calls" -v w="$best_with" -v o="$best_without" 'BEGIN {
        printf "%-8s %7d calls: %8.1f ms with, %8.1f ms without: %.2f us per call\n",
               n, c, w / 1000, o / 1000, (w - o) / c }'
}

measure pixel "pixel x, y" 500
measure lineto "lineto x * 12, 479 - y" 50
