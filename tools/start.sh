#!/usr/bin/env bash
# Installs what building and running need, when missing, builds Morvenix (optimised) and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec build/morvenix "$@"
