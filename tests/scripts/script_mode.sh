#!/usr/bin/env bash
# Scripts run with -r and linked programs end with their run's status: 0 at the end, 1 after
# an untrapped error, 130 after a Break. A script made executable runs through its #! line
# with its own arguments; the option errors name what was wrong on standard error.
# Usage: script_mode.sh path/to/morvenix
set -u
interpreter=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "script_mode: FAIL: $*" >&2; exit 1; }

# The #! line names the interpreter by the name a user's PATH finds.
mkdir bin
ln -s "$interpreter" bin/morvenix
export PATH="$work/bin:$PATH"

# Runs "$@" with standard input from /dev/null; leaves out, err and status.
run() {
    "$@" < /dev/null > out 2> err
    status=$?
}

# --- The options.
run "$interpreter" -h
cp out short_help
run "$interpreter" --help
cmp -s out short_help || fail "-h and --help differ"
[ "$status" = 0 ] || fail "--help ended with status $status"

# Arguments, what standard error says, status.
while IFS='|' read -r arguments message; do
    # shellcheck disable=SC2086
    run "$interpreter" $arguments
    [ "$status" = 1 ] || fail "'$arguments' ended with status $status"
    [ "$(cat err)" = "morvenix: $message" ] || fail "'$arguments' said: $(cat err)"
    grep -q '^Usage: morvenix' out || fail "'$arguments' printed no usage text: $(cat out)"
done <<'CASES'
-x|unknown option -x
-n --nothing|unknown option --nothing
-r|option -r needs a file
-n prog -r prog|only options may stand before -r: prog
CASES

# --- The #! line: the script's arguments are its own, the first its own path.
if ! env -S true 2>/dev/null; then
    echo "script_mode: this env has no -S, the #! line is not tried"
else
    cat > greet <<'BAS'
#!/usr/bin/env -S morvenix -r
10 print argc(); "|"; argv(0); "|"; argv(1); "|"; argv(2)
20 line input a$
30 print "read "; a$
BAS
    chmod +x greet
    output=$(printf 'typed\n' | ./greet "two words" -n 2>&1)
    status=$?
    [ "$status" = 0 ] || fail "the #! script ended with status $status: $output"
    [ "$output" = "$(printf '2|./greet|two words|-n\nread typed')" ] ||
        fail "the #! script printed: $output"
fi

# --- Statuses: each program as a script and as a linked program. The script's message
# goes to standard error; the linked program prints it where it always has.
check_status() {
    local what=$1 want=$2 message=$3
    [ "$status" = "$want" ] || fail "$what ended with status $status, not $want"
    if [ -n "$message" ]; then
        grep -qxF "$message" "$4" || fail "$what: no '$message' in $4: $(cat "$4")"
    fi
}

while IFS='|' read -r name want message program; do
    printf '%b\n' "$program" > "$name.bas"
    run "$interpreter" -r "$name.bas"
    check_status "script $name" "$want" "$message" err
    [ -n "$message" ] || [ ! -s err ] || fail "script $name wrote to standard error: $(cat err)"
    printf 'load %s\nlink %s\n' "$name" "$name" | "$interpreter" > /dev/null 2>&1
    [ -x "$name.exe" ] || fail "$name was not linked"
    run "./$name.exe"
    check_status "linked $name" "$want" "$message" out
done <<'CASES'
falls_off|0||10 print "a"
ends|0||10 end\n20 print "never"
quits|0||10 quit\n20 print "never"
trapped|0||10 on error goto 100\n20 print 1 / 0\n30 end\n100 resume next
divides|1|Floating point exception in 20.|10 print "a"\n20 print 1 / 0\n30 print "never"
raises|1|Out of data in 10.|10 read a
CASES

# An error in a line of the script itself ends it too, before the program runs.
printf '10 print "never"\nprint 1 +\nrun\n' > immediate.bas
run "$interpreter" -r immediate
check_status "script immediate" 1 "Missing factor" err
[ ! -s out ] || fail "the script ran on after its error: $(cat out)"

# --- A Break (SIGINT) ends a script or a linked program with 130, while it runs and while
# it waits for a line of input.
# Output to a file may wait in a buffer while the program runs: the program makes a file
# of its own to say it has started.
wait_until_started() {
    for _ in $(seq 100); do
        [ -e started ] && return 0
        sleep 0.1
    done
    fail "$1 did not start: $(cat out err)"
}

break_case() {
    local what=$1 message=$2
    shift 2
    rm -f started
    mkfifo input
    "$@" < input > out 2> err &
    local pid=$!
    exec 3> input
    wait_until_started "$what"
    sleep 0.2
    kill -INT "$pid"
    wait "$pid"
    status=$?
    exec 3>&-
    rm input
    [ "$status" = 130 ] || fail "$what ended with status $status after a Break"
    grep -qxF "$message" err out || fail "$what: no '$message': $(cat err out)"
}

started='10 open #1, "w", "started"\n20 close #1'
printf "$started"'\n30 goto 30\n' > spins.bas
printf "$started"'\n30 input a$\n40 print "never"\n' > waits.bas
printf 'load spins\nlink spins\n' | "$interpreter" > /dev/null 2>&1
break_case "a running script" "Break in 30." "$interpreter" -r spins
break_case "a script waiting for input" "Break in 30." "$interpreter" -r waits
break_case "a running linked program" "Break in 30." ./spins.exe

# --- On a terminal the script has the screen as a session has it, and the screen stays when
# it ends; an error's message is on it, and on standard error too when that goes elsewhere.
if ! command -v tmux >/dev/null 2>&1; then
    echo "script_mode: tmux is not installed, the terminal is not tried"
else
    socket="morvenix-script-mode-$$"
    # A home of the test's own, where the prompt's history file may go.
    tmux_() { HOME=$work tmux -L "$socket" -f /dev/null "$@"; }
    trap 'tmux_ kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
    screen_has() { tmux_ capture-pane -p -t script | grep -qxF -- "$1"; }
    wait_for_screen() {
        for _ in $(seq 100); do
            screen_has "$1" && return 0
            sleep 0.1
        done
        fail "the screen shows no '$1': $(tmux_ capture-pane -p -t script)"
    }
    printf '10 print "name? ";\n20 input n$\n30 print "hi "; n$\n40 print 1 / 0\n' > screen.bas
    tmux_ new-session -d -s script -x 80 -y 25 \
        "cd '$work' && '$interpreter' -r screen 2> screen.err; echo status=\$?; sleep 60" ||
        fail "tmux could not start the script"
    wait_for_screen "name?"
    tmux_ send-keys -t script -l Ann
    tmux_ send-keys -t script Enter
    wait_for_screen "status=1"
    for line in "name? Ann" "hi Ann" "Floating point exception in 40."; do
        screen_has "$line" || fail "the screen lost '$line': $(tmux_ capture-pane -p -t script)"
    done
    ! tmux_ capture-pane -p -t script | grep -q Morvenix || fail "the script showed the banner"
    [ "$(cat screen.err)" = "Floating point exception in 40." ] ||
        fail "standard error got: $(cat screen.err)"
fi
echo "script_mode: ok"
