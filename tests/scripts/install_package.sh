#!/usr/bin/env bash
# Installing: cmake --install into a temporary prefix, the installed copy run from another
# folder (version, an installed example, a graphics program, the manual page), and the
# Debian package's files and dependencies, its stripped interpreter linking a program, and
# lintian's verdict on it where lintian is installed.
set -euo pipefail
build=$(dirname "$(realpath "$1")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir "$work/elsewhere"
cd "$work/elsewhere"
for f in bin/morvenix share/man/man1/morvenix.1.gz share/man/man7/morvenix-builtins.7.gz share/doc/morvenix/README.md \
         share/doc/morvenix/copyright share/doc/morvenix/changelog.gz \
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
warnings=$(gzip -dc "$prefix/share/man/man1/morvenix.1.gz" | groff -ww -z -t -man 2>&1)
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
MANWIDTH=80 man -l "$prefix/share/man/man1/morvenix.1.gz" 2>/dev/null | grep -q "Cannot load GRAPH.DLL" ||
    fail "manual page does not render its error table"
# Compressed as gzip -9n does: no file name, no time, the best compression; so every build
# of the same text gives the same bytes.
for f in share/man/man1/morvenix.1.gz share/doc/morvenix/changelog.gz; do
    header=$(head -c 10 "$prefix/$f" | od -An -tx1 | tr -d ' \n')
    [ "${header:0:6}" = 1f8b08 ] || fail "$f is not gzip data"
    [ $((0x${header:6:2} & 0x08)) = 0 ] || fail "$f keeps a file name"
    [ "${header:8:8}" = 00000000 ] || fail "$f keeps a time"
    [ "${header:16:2}" = 02 ] || fail "$f is not compressed with -9"
done
gzip -dc "$prefix/share/doc/morvenix/changelog.gz" | head -n 1 | grep -q '^morvenix (2\.2\.0) ' ||
    fail "the changelog does not start with version 2.2.0"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$prefix/share/doc/morvenix/copyright" || fail "the copyright file is not in the machine-readable format"

# The Debian package, when the tools for it are here.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
    deb=$(ls "$work"/package/morvenix_*.deb)
    contents=$(dpkg-deb -c "$deb")
    # The package's folders are the build's, so the server is where the interpreter (and a
    # linked program moved anywhere) looks for it.
    root=.$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
    [ "$root" != . ] || fail "the build's install prefix is not found"
    for f in bin/morvenix libexec/morvenix/graph.dll share/man/man1/morvenix.1.gz \
             share/doc/morvenix/README.md share/doc/morvenix/copyright \
             share/doc/morvenix/changelog.gz share/doc/morvenix/examples/chart.bas; do
        grep -q " $root/$f\$" <<<"$contents" || fail "package lacks $root/$f"
    done
    # The folder compiled into the interpreter is the package's. The flags are read, not the
    # binary: link-time optimisation may write the text as immediate stores, in pieces.
    if [ -f "$build/graph.dll" ]; then
        flags=$(cat "$build"/CMakeFiles/morvenix_console.dir/flags.make "$build"/build.ninja 2>/dev/null || true)
        grep -qF "MORVENIX_LIBEXEC_DIR=\\\"${root#.}/libexec/morvenix\\\"" <<<"$flags" ||
            fail "the interpreter looks elsewhere than $root/libexec/morvenix"
    fi
    depends=$(dpkg-deb -f "$deb" Depends)
    for d in libc6 libsdl2-2.0-0 libpng16-16 libfreetype6 libvterm0 console-setup-linux fonts-pc; do
        grep -q "$d" <<<"$depends" || fail "package does not depend on $d"
    done
    # Its programs are stripped, and a program linked by its interpreter, a copy of that
    # stripped file, still finds its block and runs.
    dpkg-deb -x "$deb" "$work/unpacked"
    if command -v readelf >/dev/null; then
        for f in bin/morvenix libexec/morvenix/graph.dll; do
            ! readelf -S "$work/unpacked/$root/$f" | grep -q '\.symtab' || fail "$f is not stripped"
        done
    fi
    mkdir "$work/linked"
    printf '10 print "linked"; 6 * 7\n' > "$work/linked/answer.bas"
    (cd "$work/linked" && printf 'load answer\nlink answer\n' | "$work/unpacked/$root/bin/morvenix" >/dev/null)
    [ "$("$work/linked/answer.exe" </dev/null)" = "linked42" ] ||
        fail "a program linked by the packaged interpreter does not run"
    # lintian judges the package as tools/package.sh makes it, for /usr, from this build's files.
    if command -v lintian >/dev/null; then
        cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/lint" \
            -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >/dev/null
        if ! verdict=$(lintian --fail-on error "$work"/lint/morvenix_*.deb 2>&1); then
            fail "lintian: $(grep -E '^E:' <<<"$verdict" || echo "$verdict")"
        fi
        grep -E '^[EW]:' <<<"$verdict" || true
    else
        echo "skipped: the lintian check (lintian is not installed)"
    fi
else
    echo "skipped: the package check (cpack or dpkg-deb missing)"
fi
echo "install: passed"
