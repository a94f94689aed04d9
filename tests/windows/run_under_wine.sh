#!/usr/bin/env bash
# Runs the Windows link tests under Wine against the simulated board:
#   run_under_wine.sh test_link_win32.exe path/to/stripmixer-board [gtest options]
# Com 7 is a board, Com 8 a board that is ended when the test asks, Com 9 a file held open
# twice (Wine grants ttys to any number of openers), Com 10 a board that stops reading (is
# stopped) when the test asks, so its line fills up as behind a stalled adapter, Com 11 a board
# unplugged (ended) while the test's connection to it stands idle, Com 12 a board the test
# announces in Windows' list of serial ports as a driver would (Wine fills that list only as
# its server starts). WINEPREFIX names the prefix; it is made on
# the first run, without a display.
set -euo pipefail
exe=$1
board=$2
shift 2

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts in a fresh prefix
unset DISPLAY WAYLAND_DISPLAY
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEPREFIX

work=$(mktemp -d "${TMPDIR:-/tmp}/stripmixer-wine-XXXXXX")
pids=()
cleanup() {
    local pid
    # A stopped board takes its TERM only once it runs again.
    [ -n "${stalled_pid:-}" ] && kill -CONT "$stalled_pid" 2>/dev/null
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -f "$WINEPREFIX"/dosdevices/com{7,8,9,10,11,12}
    # Wait for this prefix's server to leave, so nothing of Wine outlives the test.
    wineserver -w 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -d "$WINEPREFIX/dosdevices" ]; then
    echo "Making the Wine prefix $WINEPREFIX"
    timeout 300 wine wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
        { cat "$work/wineboot.log"; exit 1; }
fi

# Starts a board as Com $1 and links the prefix's com$1 to its pseudo-terminal.
start_board() {
    local number=$1
    "$board" --com-dir "$work/coms" --com "$number" --transcript "$work/board$number.txt" \
        >"$work/board$number.log" 2>&1 &
    pids+=($!)
    board_pid=$!
    for _ in $(seq 100); do
        [ -e "$work/coms/com$number" ] && break
        sleep 0.05
    done
    if [ ! -e "$work/coms/com$number" ]; then
        echo "the board for Com $number did not start" >&2
        cat "$work/board$number.log" >&2
        exit 1
    fi
    ln -sfn "$(readlink -f "$work/coms/com$number")" "$WINEPREFIX/dosdevices/com$number"
}

start_board 7
start_board 8
pulled_pid=$board_pid
: >"$work/held"
ln -sfn "$work/held" "$WINEPREFIX/dosdevices/com9"

start_board 10
stalled_pid=$board_pid
start_board 11
idle_pid=$board_pid
start_board 12

# The test writes $work/$1 (as Z:\...) when the board $2 is to get signal $3; the script then
# writes $work/$1.done.
on_signal() {
    local file=$work/$1 pid=$2 sig=$3
    (
        for _ in $(seq 2400); do
            if [ -e "$file" ]; then
                kill "-$sig" "$pid" 2>/dev/null || true
                : >"$file.done"
                exit 0
            fi
            sleep 0.05
        done
    ) &
    pids+=($!)
}
windows_path() { local p=$work/$1; echo "Z:${p//\//\\}"; }
on_signal pull "$pulled_pid" TERM
on_signal stall "$stalled_pid" STOP
on_signal unplug "$idle_pid" TERM
export STRIPMIXER_PULL_SIGNAL=$(windows_path pull)
export STRIPMIXER_STALL_SIGNAL=$(windows_path stall)
export STRIPMIXER_UNPLUG_SIGNAL=$(windows_path unplug)

status=0
timeout 300 wine "$exe" "$@" </dev/null || status=$?
exit "$status"
