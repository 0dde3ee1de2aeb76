#!/usr/bin/env bash
# Builds the Debian package (build-package/morvenix_<version>_<arch>.deb) from the CMake files,
# and has lintian check it: an error from lintian fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh package
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is needed to build the package" >&2; exit 1; }
build=${1:-build-package}
# Configured for the folders the package installs into, which the interpreter compiles in.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/morvenix_*.deb)
lintian --fail-on error "$deb"
echo "$deb"
