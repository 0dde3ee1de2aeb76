# Sourced by the tmux scripts: the interpreter runs in a detached 80x25 pane on a private
# tmux server, keys go in with send-keys, and the drawn screen comes back with capture-pane.
# The ".bash" name keeps it out of the "*.sh" scripts that run as tests.
#
# The sourcing script sets test_name, then calls tmux_setup with its own arguments; that
# leaves the absolute path of the interpreter in $binary and an empty directory in $work,
# both cleaned up (with the tmux server) when the script exits.

tmux_setup() {
    binary=${1:?usage: $test_name.sh path/to/morvenix}
    if ! command -v tmux >/dev/null 2>&1; then
        echo "$test_name: tmux is not installed" >&2
        exit 1
    fi
    if [ ! -x "$binary" ]; then
        echo "$test_name: $binary is not an executable" >&2
        exit 1
    fi
    binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
    socket="morvenix-$test_name-$$"
    session=morvenix
    work=$(mktemp -d)
    # The session's home is its own, so that its history file never lands in the user's.
    export HOME=$work
    trap 'tmux_ kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
}

tmux_() { tmux -L "$socket" -f /dev/null "$@"; }

# Runs a shell command line in the 80x25 pane, from $work.
start_pane() {
    (cd "$work" && tmux_ new-session -d -s "$session" -x 80 -y 25 "$1") ||
        fail "tmux could not start the interpreter"
}

screen() { tmux_ capture-pane -p -t "$session" "$@"; }

fail() {
    echo "$test_name: FAIL: $*" >&2
    echo "--- screen ---" >&2
    screen >&2 2>/dev/null
    echo "--------------" >&2
    exit 1
}

# Polls for up to five seconds until the command succeeds.
poll() {
    for _ in $(seq 50); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

screen_has() { screen | grep -qE -- "$1"; }

# Polls the screen until a line matches the extended regex.
wait_for() {
    poll screen_has "$1" || fail "$2 (no line matching /$1/)"
}

# The last non-empty line of the screen.
last_line() { screen | grep -v '^$' | tail -n 1; }

last_line_is() { [ "$(last_line)" = "$1" ]; }

wait_for_last() {
    poll last_line_is "$1" || fail "$2 (last line is '$(last_line)', wanted '$1')"
}

keys() { tmux_ send-keys -t "$session" "$@"; }
typed() { tmux_ send-keys -t "$session" -l "$1"; }
