#!/usr/bin/env bash
# Installs the Debian packages that building and testing Morvenix need, when missing.
set -euo pipefail
missing=()
command -v g++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
command -v python3 >/dev/null || missing+=(python3)
command -v tmux >/dev/null || missing+=(tmux)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
# The graphics server: SDL2 for its window, libpng for map files, the VGA console fonts.
[ -f /usr/include/SDL2/SDL.h ] || missing+=(libsdl2-dev)
[ -f /usr/include/png.h ] || missing+=(libpng-dev)
ls /usr/share/consolefonts/*VGA*.psf* >/dev/null 2>&1 || missing+=(console-setup-linux)
# The graphics window tests: a virtual display, keys sent to a window, a screenshot.
[ -x /usr/bin/Xvfb ] || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v import >/dev/null || missing+=(imagemagick)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
