#!/usr/bin/env bash
# The web page: the interpreter compiled by Emscripten into a WebAssembly module that runs
# in a Web Worker, with a page of its own.
# Usage: tools/web.sh [build]      build the page into build-web/
#        tools/web.sh serve [PORT] serve it on http://127.0.0.1:PORT/ (8080 unless told)
#        tools/web.sh deps         build it, and install puppeteer-core for its tests (npm)
#        tools/web.sh test         build it, then run its tests in headless Chromium
#        tools/web.sh bench        build it, then time benchmarks there beside the native build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-web
# Emscripten's JavaScript passes run under the node on PATH, which must find Debian's modules
# where that node is not Debian's own.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

build() {
    command -v emcmake >/dev/null || { echo "emcmake is needed: tools/deps.sh web" >&2; exit 1; }
    local log
    if ! log=$(emcmake cmake -S "$root/web" -B "$out/module" -DCMAKE_BUILD_TYPE=Release 2>&1); then
        echo "$log" >&2
        exit 1
    fi
    cmake --build "$out/module" -j6
    # The fonts, code page and colours of the native build, taken out of it as plain data.
    local tool=$out/module/font_data
    if [ ! -x "$tool" ] || [ -n "$(find "$root/web/font_data.cpp" "$root/src/graph/fonts.cpp" \
            "$root/src/platform/glyphs.cpp" "$root/src/platform/pc_colours.h" -newer "$tool")" ]; then
        c++ -std=c++20 -O1 -I"$root/src" -DMORVENIX_HAVE_FREETYPE \
            $(pkg-config --cflags freetype2) "$root/web/font_data.cpp" "$root/src/graph/fonts.cpp" \
            "$root/src/platform/glyphs.cpp" -lz $(pkg-config --libs freetype2) -o "$tool"
    fi
    "$tool" "$out/vga.bin"
    cp "$root/web/index.html" "$root/web/page.js" "$root/web/worker.js" "$root/web/shared.js" \
        "$out/module/morvenix.js" "$out/module/morvenix.wasm" "$out/"
    echo "built $out/index.html (tools/web.sh serve shows it)"
}

case ${1:-build} in
    build) build ;;
    serve)
        [ -f "$out/index.html" ] || build
        exec python3 "$root/web/serve.py" "$out" "${2:-8080}"
        ;;
    deps)
        build
        cp "$root/web/package.json" "$out/package.json"
        (cd "$out" && npm install --no-audit --no-fund --loglevel=error)
        ;;
    test)
        build
        exec bash "$root/tests/scripts/web_page.sh"
        ;;
    bench)
        build
        exec node "$root/bench/web/bench.js" "$@"
        ;;
    *)
        echo "usage: tools/web.sh [build | serve [PORT] | deps | test | bench]" >&2
        exit 2
        ;;
esac
