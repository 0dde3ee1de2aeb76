#!/usr/bin/env bash
# Installing: cmake --install into a temporary prefix, the installed copy run from another
# folder (version, an installed example, the manual page), and the Debian package's files
# and dependencies.
set -euo pipefail
build=$(dirname "$(realpath "$1")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir "$work/elsewhere"
cd "$work/elsewhere"
for f in bin/morvenix share/man/man1/morvenix.1 share/doc/morvenix/README.md \
         share/doc/morvenix/examples/words.bas; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done

[ "$("$prefix/bin/morvenix" --version)" = "morvenix 2.2" ] || fail "--version"
out=$(printf 'hello big world\n' | "$prefix/bin/morvenix" "$prefix/share/doc/morvenix/examples/words.bas")
case "$out" in *"3 words: dlrow gib olleh"*) ;; *) fail "installed example: $out" ;; esac

# The manual page renders, and without a warning.
warnings=$(groff -ww -z -t -man "$prefix/share/man/man1/morvenix.1" 2>&1)
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
MANWIDTH=80 man -l "$prefix/share/man/man1/morvenix.1" 2>/dev/null | grep -q "Cannot load GRAPH.DLL" ||
    fail "manual page does not render its error table"

# The Debian package, when the tools for it are here.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
    deb=$(ls "$work"/package/morvenix_*.deb)
    contents=$(dpkg-deb -c "$deb")
    for f in ./usr/bin/morvenix ./usr/share/man/man1/morvenix.1 ./usr/share/doc/morvenix/README.md; do
        grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    for d in libc6 libsdl2-2.0-0 libpng16-16 libvterm0 console-setup-linux; do
        grep -q "$d" <<<"$depends" || fail "package does not depend on $d"
    done
else
    echo "skipped: the package check (cpack or dpkg-deb missing)"
fi
echo "install: passed"
