# Sourced by the window scripts: a private Xvfb display for a graphics window, the folder
# the test works in, and its clean-up. The ".bash" name keeps it out of the "*.sh" scripts
# that run as tests.
#
# The sourcing script sets test_name and calls xvfb_setup with the interpreter's path and
# the tools it needs besides Xvfb. A missing tool, server or display skips the test (77). It
# leaves $interpreter, an empty $work as the current folder and DISPLAY set; a script that
# starts the interpreter in the background keeps its pid in $interpreter_pid.

skip() { echo "$test_name: skipped: $*" >&2; exit 77; }

fail() {
    echo "$test_name: FAIL: $*" >&2
    echo "--- output ---" >&2
    cat output >&2 2>/dev/null
    exit 1
}

# Polls for up to ten seconds until the command succeeds.
poll() {
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

xvfb_cleanup() {
    exec 3>&- 2>/dev/null
    [ -n "$interpreter_pid" ] && kill "$interpreter_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}

xvfb_setup() {
    interpreter=$(realpath "$1")
    shift
    [ -x "$(dirname "$interpreter")/graph.dll" ] || skip "no graph.dll beside the interpreter"
    for tool in Xvfb "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    work=$(mktemp -d)
    xvfb_pid=
    interpreter_pid=
    trap xvfb_cleanup EXIT
    cd "$work"
    Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>display 2>/dev/null &
    xvfb_pid=$!
    poll test -s display || skip "Xvfb did not start"
    export DISPLAY=:$(head -n 1 display)
    unset SDL_VIDEODRIVER
}
