#!/usr/bin/env bash
# End to end with real parts: the built standalone on its own virtual X server, a JACK server
# on the dummy backend, a JACK client playing a tone into Orvel's inputs, and a screenshot of
# the window that must show signal bands under the title "Orvel".
#
#   standalone_e2e.sh <Orvel standalone> <orvel_e2e_probe> [copy the screenshot here]
#
# Everything runs in a temporary home; every process started here is stopped by its id.
set -u

app=$1
probe=$2
keep_shot=${3:-}

work=$(mktemp -d)
pids=()

# Stops the processes in the reverse order of their start, each by its id: the JACK clients
# before the JACK server (which then leaves its registry clean), the X server last.
cleanup() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "e2e: FAIL: $*" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# wait_for <seconds> <what> <command...>: polls the command until it succeeds.
wait_for() {
    local limit=$1 what=$2
    shift 2
    for _ in $(seq $((limit * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "timed out after ${limit} s waiting for $what"
}

for tool in Xvfb jackd jack_lsp jack_connect jack_metro xwininfo import; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$app" ] || fail "no standalone at $app"

# A private X server.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 "the X server" test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"

# A private home, so that the user's own settings are never read or written.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# A private JACK server on the dummy backend; clients must not start one of their own. One
# fixed name, so that a server that could not clean up leaves no more than one stale entry.
export JACK_DEFAULT_SERVER="orvel-e2e"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_for 15 "the JACK server" jack_lsp

# The standalone's settings (the wrapper keeps them in ~/.config/Orvel.settings): JACK in and out, input not muted, and a 10 s window, longer than
# the test runs, so that the tone fills part of the first page and is never swept away.
state=$("$probe" state 10000) || fail "could not make the saved state"
cat >"$XDG_CONFIG_HOME/Orvel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="filterState" val="$state"/>
</PROPERTIES>
XML

"$app" >"$work/app.log" 2>&1 &
pids+=($!)
wait_for 30 "Orvel's JACK inputs" bash -c 'jack_lsp | grep -qx "Orvel:in_2"'
wait_for 30 "the Orvel window" bash -c 'xwininfo -root -tree | grep -q "\"Orvel\""'

# A tone of 220 Hz at 0.6, 95 ms in every 100 ms, into both inputs.
jack_metro -n orvel-e2e-tone -f 220 -A 0.6 -D 95 -b 600 >"$work/tone.log" 2>&1 &
pids+=($!)
wait_for 15 "the tone's JACK port" bash -c 'jack_lsp | grep -q "^orvel-e2e-tone:"'
tone=$(jack_lsp | grep "^orvel-e2e-tone:" | head -n 1)
jack_connect "$tone" Orvel:in_1 || fail "cannot connect $tone to Orvel:in_1"
jack_connect "$tone" Orvel:in_2 || fail "cannot connect $tone to Orvel:in_2"

# About 3 s of tone: some 150 of the page's 500 columns.
sleep 3

window=$(xwininfo -root -tree | awk '/"Orvel"/ { print $1; exit }')
[ -n "$window" ] || fail "the Orvel window went away"
title=$(xwininfo -id "$window" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
[ "$title" = "Orvel" ] || fail "the window title is '$title', not 'Orvel'"

import -window "$window" "$work/shot.png" 2>"$work/import.log" || fail "the screenshot failed"
[ -n "$keep_shot" ] && cp "$work/shot.png" "$keep_shot"

"$probe" check-bands "$work/shot.png" || fail "the waveform area shows no signal bands"
echo "e2e: PASS (window '$title', tone $tone)"
