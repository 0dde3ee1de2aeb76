#!/usr/bin/env bash
# The web page in headless Chromium (tests/web/page_test.js): skipped where Emscripten,
# Chromium or puppeteer-core (tools/web.sh deps) is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in emcc chromium node; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (tools/deps.sh web)"; exit 77; }
done
[ -d "$root/build-web/node_modules/puppeteer-core" ] ||
    { echo "skipped: puppeteer-core is not installed (tools/web.sh deps)"; exit 77; }
# Up to date with the sources; nothing is rebuilt when it is.
bash "$root/tools/web.sh" build >/dev/null
node "$root/tests/web/page_test.js" "$root"
