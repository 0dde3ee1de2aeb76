#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, then runs each for the given number of seconds (default 20), starting from its
# seeds in tests/fuzz/corpus/ and its regression inputs. New inputs go to build-fuzz/corpus/,
# which later runs start from too; an input that fails is kept in build-fuzz/findings/ and
# ends the script with status 1. Usage: tools/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}
shift || true
tools/deps.sh fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVENIX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(line program keys restorescreen numbers graph differential)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/findings
failed=0
for t in "${targets[@]}"; do
    corpus=$root/build-fuzz/corpus/$t
    mkdir -p "$corpus"
    # The targets change their working directory, so every path given to them is absolute.
    inputs=("$corpus" "$root/tests/fuzz/corpus/$t")
    [ -d "$root/tests/fuzz/regressions/$t" ] && inputs+=("$root/tests/fuzz/regressions/$t")
    if build-fuzz/tests/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3000 \
        -print_final_stats=1 -artifact_prefix="$root/build-fuzz/findings/$t-" "${inputs[@]}" \
        > "build-fuzz/$t.log" 2>&1; then
        echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "build-fuzz/$t.log" | cut -d' ' -f2) runs, no failure"
    else
        failed=1
        echo "fuzz $t: FAILED, see build-fuzz/$t.log and build-fuzz/findings/"
        grep -E 'ERROR|SUMMARY|runtime error' "build-fuzz/$t.log" | head -5
    fi
done
exit $failed
