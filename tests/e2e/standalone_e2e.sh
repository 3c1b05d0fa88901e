#!/usr/bin/env bash
# End to end with real parts: the built standalone on its own virtual X server, a JACK server
# on the dummy backend, a JACK client playing a tone into Orvel's inputs, and a screenshot of
# the window that must show signal bands under the title "Orvel". Its settings are a first
# run's (nothing said about muting the input): it must listen, and play nothing out.
#
#   standalone_e2e.sh <Orvel standalone> <orvel_e2e_probe> [copy the screenshot here]
#
# Everything runs in a temporary home; every process started here is stopped by its id
# (the set-up lives in harness.sh, which the GUI benchmark shares).
set -u

app=$1
probe=$2
keep_shot=${3:-}

harness_name=e2e
source "$(dirname "$0")/harness.sh"
trap harness_cleanup EXIT

harness_require Xvfb jackd jack_lsp jack_connect jack_metro xwininfo import
[ -x "$app" ] || harness_fail "no standalone at $app"

harness_start_x 1024x768
harness_start_jack
# A 10 s window, longer than the test runs, so that the tone fills part of the first page and
# is never swept away.
harness_start_app "$app" "$probe" 10000

# A tone of 220 Hz at 0.6, 95 ms in every 100 ms, into both inputs.
jack_metro -n orvel-e2e-tone -f 220 -A 0.6 -D 95 -b 600 >"$harness_work/tone.log" 2>&1 &
harness_pids+=($!)
harness_connect orvel-e2e-tone
tone=$(harness_bounded jack_lsp | grep "^orvel-e2e-tone:" | head -n 1)

# About 3 s of tone: some 150 of the page's 500 columns.
sleep 3

window=$(harness_bounded xwininfo -root -tree | awk '/"Orvel"/ { print $1; exit }')
[ -n "$window" ] || harness_fail "the Orvel window went away"
title=$(harness_bounded xwininfo -id "$window" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
[ "$title" = "Orvel" ] || harness_fail "the window title is '$title', not 'Orvel'"

harness_bounded import -window "$window" "$harness_work/shot.png" 2>"$harness_work/import.log" || harness_fail "the screenshot failed"
[ -n "$keep_shot" ] && cp "$harness_work/shot.png" "$keep_shot"

"$probe" check-bands "$harness_work/shot.png" || harness_fail "the waveform area shows no signal bands"
peak=$("$probe" output-peak 1 | sed -n 's/^output peak: //p')
[ "$peak" = 0 ] || harness_fail "the standalone played its input out by default (output peak $peak)"
echo "e2e: PASS (window '$title', tone $tone)"
