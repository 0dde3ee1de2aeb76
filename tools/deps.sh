#!/usr/bin/env bash
# Installs the Debian packages that Morvenix needs for a purpose, when missing.
# Usage: tools/deps.sh [group...], the groups being
#   build    compile and run the interpreter and its graphics server (the default)
#   fuzz     build: and the libFuzzer targets (tools/fuzz.sh)
#   package  build: and check the Debian package (tools/package.sh)
#   test     build, fuzz and package: and run every test (tools/test.sh, .ci/run)
#   web      the web page's tools, for a web build
#   all      every group
set -euo pipefail
missing=()
# Each package is wanted when its command, or its file (a pattern may stand for it), is absent.
by_command() { command -v "$2" >/dev/null || missing+=("$1"); }
by_file() { compgen -G "$2" >/dev/null || missing+=("$1"); }

group_build() {
    by_command g++ g++
    by_command make make
    by_command cmake cmake
    # Configuring the build finds it for the transcript tests, even where they never run.
    by_command python3 python3
    # The resident shell's terminal emulator.
    by_command pkg-config pkg-config
    by_file libvterm-dev /usr/include/vterm.h
    # The graphics server: its window, its map files, its fonts.
    by_file libsdl2-dev /usr/include/SDL2/SDL.h
    by_file libpng-dev /usr/include/png.h
    by_file zlib1g-dev /usr/include/zlib.h
    by_file libfreetype-dev /usr/include/freetype2/ft2build.h
    by_file console-setup-linux /usr/share/consolefonts/Uni2-VGA16.psf.gz
    by_file fonts-pc /usr/share/fonts/pc/Px_IBM_EGA8.ttf
}

# clang with its libFuzzer and sanitizer runtimes.
group_fuzz() {
    group_build
    by_command clang clang++
    by_file libclang-rt-dev '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
}

group_package() {
    group_build
    by_command lintian lintian
}

group_test() {
    group_fuzz
    group_package
    by_command tmux tmux
    by_file libgtest-dev /usr/include/gtest/gtest.h
    by_file libbenchmark-dev /usr/include/benchmark/benchmark.h
    # The graphics window under a virtual display: keys typed, screenshots, the close button.
    by_command xvfb Xvfb
    by_command xdotool xdotool
    by_command imagemagick import
    by_file python3-xlib /usr/lib/python3/dist-packages/Xlib
    # The manual page's rendering check.
    by_command groff-base groff
    by_command man-db man
    # The source format check.
    by_command clang-format clang-format
    # Tests of files among users run a session as nobody; others find their processes.
    by_command util-linux setpriv
    by_command procps pgrep
}

# The web page: compiled by Emscripten, driven in Chromium by puppeteer-core.
group_web() {
    by_command emscripten emcc
    by_command chromium chromium
    by_command nodejs node
    by_command npm npm
}

group_all() {
    group_test
    group_web
}

[ $# -gt 0 ] || set -- build
for group in "$@"; do
    case $group in
        build | fuzz | package | test | web | all) "group_$group" ;;
        *)
            echo "usage: tools/deps.sh [build|fuzz|package|test|web|all]..." >&2
            exit 2
            ;;
    esac
done
[ ${#missing[@]} -eq 0 ] && exit 0
# A package wanted by two groups is installed once.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
