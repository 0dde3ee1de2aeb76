#!/usr/bin/env bash
# Installs what is missing, builds Morvenix (optimised) and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec build/morvenix "$@"
