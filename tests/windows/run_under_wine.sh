#!/usr/bin/env bash
# Runs the Windows link tests under Wine against the simulated board:
#   run_under_wine.sh test_link_win32.exe path/to/stripmixer-board [gtest options]
# Com 7 is a board, Com 8 a board that is ended when the test asks, Com 9 a file held open
# twice (Wine grants ttys to any number of openers). WINEPREFIX names the prefix; it is made on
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
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -f "$WINEPREFIX/dosdevices/com7" "$WINEPREFIX/dosdevices/com8" "$WINEPREFIX/dosdevices/com9"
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

# The test writes this file (as Z:\...) when Com 8's board is to go away.
signal="$work/pull"
export STRIPMIXER_PULL_SIGNAL="Z:${signal//\//\\}"
(
    for _ in $(seq 1200); do
        if [ -e "$signal" ]; then
            kill -TERM "$pulled_pid" 2>/dev/null || true
            exit 0
        fi
        sleep 0.05
    done
) &
pids+=($!)

status=0
timeout 300 wine "$exe" "$@" </dev/null || status=$?
exit "$status"
