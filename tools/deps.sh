#!/usr/bin/env bash
# Installs the Debian packages that building and testing Morvenix need, when missing.
set -euo pipefail
missing=()
command -v g++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
command -v python3 >/dev/null || missing+=(python3)
command -v tmux >/dev/null || missing+=(tmux)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
# The graphics server: its window, its map files, its fonts; and what its window test uses.
[ -f /usr/include/SDL2/SDL.h ] || missing+=(libsdl2-dev)
[ -f /usr/include/png.h ] || missing+=(libpng-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
[ -f /usr/share/consolefonts/Uni2-VGA16.psf.gz ] || missing+=(console-setup-linux)
[ -f /usr/share/fonts/pc/Px_IBM_EGA8.ttf ] || missing+=(fonts-pc)
[ -f /usr/include/freetype2/ft2build.h ] || missing+=(libfreetype-dev)
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v import >/dev/null || missing+=(imagemagick)
[ -d /usr/lib/python3/dist-packages/Xlib ] || missing+=(python3-xlib)
command -v groff >/dev/null || missing+=(groff-base)
command -v man >/dev/null || missing+=(man-db)
# The resident shell's terminal emulator.
command -v pkg-config >/dev/null || missing+=(pkg-config)
[ -f /usr/include/vterm.h ] || missing+=(libvterm-dev)
# The source format check.
command -v clang-format >/dev/null || missing+=(clang-format)
# The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
command -v clang++ >/dev/null || missing+=(clang)
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
    missing+=(libclang-rt-dev)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
