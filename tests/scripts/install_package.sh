#!/usr/bin/env bash
# Installing: cmake --install into a temporary prefix, the installed copy run from another
# folder (version, an installed example, a graphics program, the manual page), and the
# Debian package's files and dependencies.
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

# A graphics program: the installed interpreter finds the installed server by itself.
if [ -f "$build/graph.dll" ]; then
    [ -x "$prefix/libexec/morvenix/graph.dll" ] || fail "graph.dll is not installed in libexec/morvenix"
    out=$(printf 'mode 13\ncolor 14, 1\nbox 10, 10, 100, 50, 3\nmapsave 7\nprint "saved"\n' |
        env PATH=/usr/bin:/bin SDL_VIDEODRIVER=offscreen "$prefix/bin/morvenix")
    case "$out" in *$'\nsaved'*) ;; *) fail "graphics with the installed server: $out" ;; esac
    [ "$(head -c 8 map7.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "map7.png is not a PNG file"
else
    echo "skipped: the graphics check (graph.dll is not built)"
fi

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
    # The package's folders are the build's, so the server is where the interpreter (and a
    # linked program moved anywhere) looks for it.
    root=.$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
    [ "$root" != . ] || fail "the build's install prefix is not found"
    for f in bin/morvenix libexec/morvenix/graph.dll share/man/man1/morvenix.1 \
             share/doc/morvenix/README.md share/doc/morvenix/examples/chart.bas; do
        grep -q " $root/$f\$" <<<"$contents" || fail "package lacks $root/$f"
    done
    if [ -f "$build/graph.dll" ]; then
        grep -aq "${root#.}/libexec/morvenix" "$build/morvenix" || fail "the interpreter looks elsewhere than $root/libexec/morvenix"
    fi
    depends=$(dpkg-deb -f "$deb" Depends)
    for d in libc6 libsdl2-2.0-0 libpng16-16 libfreetype6 libvterm0 console-setup-linux fonts-pc; do
        grep -q "$d" <<<"$depends" || fail "package does not depend on $d"
    done
else
    echo "skipped: the package check (cpack or dpkg-deb missing)"
fi
echo "install: passed"
