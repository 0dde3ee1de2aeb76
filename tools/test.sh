#!/usr/bin/env bash
# Builds Morvenix and runs every test: unit tests, transcripts, terminal and script tests.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
build=${1:-build}
shift || true
cmake -S . -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
