#!/usr/bin/env bash
# What the editor costs as users see it: the built standalone on its own virtual X server with
# a private JACK server (dummy backend, 48 kHz / 512 frames) and a generated stereo signal
# playing into it, the CPU time of the Orvel process over a fixed time, as a share of one core.
#
#   scripts/bench-gui.sh [case ...]     cases: 30s 1s 100ms large large-100ms scale2 silence idle
#                                       held live hover graph large-graph host-1s host-sync
#                                       large-1s clip-30s clip-1s clip-100ms large-clip
#                                       large-clip-1s large-clip-100ms field large-field
#                                       trigger-100ms spectrum large-spectrum spectrum-sum
#                                       large-spectrum-sum spectrogram
#                                       large-spectrogram bands large-bands rgb large-rgb rgb-1s
#                                       (default: all)
#
# scale2 runs the standalone on a screen of scale 2 (a HiDPI monitor); idle runs it with no
# audio device at all, so that nothing arrives and nothing moves; held clicks the waveform
# display to hold its page (with the loud programme at 0.4 of its level, which never clips, so
# that the clip lamp and the title's glitch rest as in the silence case); hover leaves the
# pointer over it, reading a point of the live page; graph and large-graph show the loudness
# graph (its whole measurement, against the streaming target) in the display's place; field and
# large-field the stereo field in its place; trigger-100ms pages started at rising crossings. The clip
# cases switch the clipper on (HARD at -6 dB, with a click on its switch) and draw its input
# behind its output (a build without the input behind draws the output alone: today's figure). The standalone has no transport: host-1s and
# host-sync measure the VST3 in a minimal host with one (tests/e2e/SyncHost.cpp, the loud
# programme, a transport rolling at 120 bpm), free-running at 1 s and synced to 2-beat pages (1 s).
#
# ORVEL_BENCH_SECONDS sets the measured time (default 20 s, after 4 s of warm-up).
# ORVEL_BENCH_PERF=<folder> also records a profile of each case there with perf (linux-perf).
# ORVEL_BENCH_APP=<standalone> measures another build of the standalone (an earlier commit, say).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${ORVEL_BENCH_SECONDS:-20}
warmup=4
app=${ORVEL_BENCH_APP:-build/Orvel_artefacts/Release/Standalone/Orvel}
probe=build/tests/orvel_e2e_probe

make --no-print-directory build
cmake --build build --target orvel_e2e_probe orvel_sync_host
host=build/tests/orvel_sync_host
vst3=build/Orvel_artefacts/Release/VST3/Orvel.vst3

harness_name=bench-gui
source tests/e2e/harness.sh
trap harness_cleanup EXIT
harness_require Xvfb jackd jack_lsp jack_connect xwininfo xdotool xprop xsettingsd

# CPU time of a process so far, in clock ticks (user + system, all its threads).
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# The window's outer size; the editor fills it but for the wrapper's title bar and border.
window_size() {
    harness_bounded xwininfo -id "$harness_window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'
}

# measure <label> <editor width> <editor height> <window ms> <loud|silence|none> [scale] [held|hover|-] [view]
measure() {
    local label=$1 width=$2 height=$3 window_ms=$4 signal=$5 scale=${6:-1} pointer=${7:-} view=${8:-}
    [ "$pointer" = - ] && pointer=
    local thresh=-3
    [ "$view" = input ] && thresh=-6
    harness_reset
    if [ "$scale" = 1 ]; then harness_start_x 2048x1280; else harness_start_x 2600x1600 "$scale"; fi
    if [ "$signal" = none ]; then
        harness_start_app "$app" "$probe" "$window_ms" nojack "$thresh" "$view"
    else
        harness_start_jack
        harness_start_app "$app" "$probe" "$window_ms" jack "$thresh" "$view"
    fi

    if [ "$view" = input ]; then
        # The clipper's switch, at the left of the strip along the editor's bottom, clicked while
        # the editor still has the size it opens at (a click on a window still settling is lost).
        read -r ow oh < <(window_size)
        local border=$(((ow - 680 * scale) / 2))
        sleep 1
        harness_bounded xdotool mousemove --window "$harness_window" $((border + 28 * scale)) $((oh - border - 23 * scale)) click 1
    fi
    if [ "$width" != 680 ] || [ "$height" != 360 ]; then
        # The editor opens at 680 x 360 (times the scale, in the window's pixels): keep the
        # wrapper's margins around the new size.
        read -r ow oh < <(window_size)
        harness_resize_window $((width * scale + ow - 680 * scale)) $((height * scale + oh - 360 * scale))
    fi

    if [ "$signal" != none ]; then
        "$probe" play "$signal" >"$harness_work/signal.log" 2>&1 &
        harness_pids+=($!)
        harness_connect orvel-signal
    fi

    read -r ow oh < <(window_size)
    if [ -n "$pointer" ]; then
        # Over the middle of the waveform display (the editor's left part, below the wrapper's
        # title bar); a click holds the page.
        harness_bounded xdotool mousemove --window "$harness_window" $((width / 3)) $((oh - height + height / 2))
        [ "$pointer" = held ] && harness_bounded xdotool click 1
    else
        # Out of the editor, on the wrapper's title bar: the server starts its pointer in the
        # screen's middle, which a large window covers with the waveform display, and a pointer
        # resting there reads the page (the hover case).
        harness_bounded xdotool mousemove --window "$harness_window" $((ow / 2)) 3
    fi

    read -r ow oh < <(window_size)
    measure_cpu "$label" "window $ow x $oh"
}

# measure_cpu <label> <note>: after the warm-up, the application's CPU share over the measured
# time (with a profile of it if asked for).
measure_cpu() {
    local label=$1 note=$2
    sleep "$warmup"
    kill -0 "$harness_app_pid" 2>/dev/null || harness_fail "the application went away"
    local hz t0 t1
    hz=$(getconf CLK_TCK)
    t0=$(cpu_ticks "$harness_app_pid")
    if [ -n "${ORVEL_BENCH_PERF:-}" ]; then
        mkdir -p "$ORVEL_BENCH_PERF"
        perf record -q -g -p "$harness_app_pid" -o "$ORVEL_BENCH_PERF/$(echo "$label" | tr -c 'A-Za-z0-9\n' '_').data" \
            -- sleep "$seconds" >/dev/null 2>&1
    else
        sleep "$seconds"
    fi
    t1=$(cpu_ticks "$harness_app_pid")
    awk -v l="$label" -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v n="$note" \
        'BEGIN { printf "%-34s %5.1f %% of one core   (%s)\n", l, 100 * d / hz / s, n }'
}

# measure_host <label> sync <length> | free <window ms>: the VST3 in the minimal host, loud.
measure_host() {
    local label=$1
    harness_reset
    harness_start_x 2048x1280
    "$host" "$vst3" "$2" "$3" loud >"$harness_work/host.log" 2>&1 &
    harness_app_pid=$!
    harness_pids+=($!)
    harness_wait_for 30 "the host's window" bash -c 'xwininfo -root -tree | grep -q "\"Orvel sync host\""'
    measure_cpu "$label" "host, editor 680 x 360"
}

cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(30s 1s 100ms large large-100ms scale2 silence idle held live hover graph large-graph field large-field trigger-100ms spectrum large-spectrum spectrogram large-spectrogram bands large-bands rgb large-rgb host-1s host-sync)

echo "Orvel standalone (and the VST3 in a minimal host), CPU share of one core over ${seconds} s (48 kHz / 512):"
for c in "${cases[@]}"; do
    case $c in
        30s)     measure "680 x 360, 30 s window, loud"    680 360 30000 loud ;;
        1s)      measure "680 x 360, 1 s window, loud"     680 360 1000 loud ;;
        100ms)   measure "680 x 360, 100 ms window, loud"  680 360 100 loud ;;
        large)   measure "1600 x 900, 30 s window, loud"   1600 900 30000 loud ;;
        large-100ms) measure "1600 x 900, 100 ms window, loud" 1600 900 100 loud ;;
        large-1s) measure "1600 x 900, 1 s window, loud"   1600 900 1000 loud ;;
        clip-30s) measure "680 x 360, 30 s, HARD -6 dB, input" 680 360 30000 loud 1 - input ;;
        clip-1s)  measure "680 x 360, 1 s, HARD -6 dB, input" 680 360 1000 loud 1 - input ;;
        clip-100ms) measure "680 x 360, 100 ms, HARD -6 dB, input" 680 360 100 loud 1 - input ;;
        large-clip) measure "1600 x 900, 30 s, HARD -6 dB, input" 1600 900 30000 loud 1 - input ;;
        large-clip-1s) measure "1600 x 900, 1 s, HARD -6 dB, input" 1600 900 1000 loud 1 - input ;;
        large-clip-100ms) measure "1600 x 900, 100 ms, HARD -6 dB, input" 1600 900 100 loud 1 - input ;;
        scale2)  measure "1600 x 900 at scale 2, 30 s, loud" 1600 900 30000 loud 2 ;;
        silence) measure "680 x 360, 30 s window, silence" 680 360 30000 silence ;;
        idle)    measure "680 x 360, no audio device"      680 360 30000 none ;;
        held)    measure "680 x 360, 1 s window, held (no clips)" 680 360 1000 moderate 1 held ;;
        live)    measure "680 x 360, 1 s window, live (no clips)" 680 360 1000 moderate ;;
        hover)   measure "680 x 360, 1 s window, loud, hover" 680 360 1000 loud 1 hover ;;
        graph)   measure "680 x 360, loudness graph, all, streaming, loud" 680 360 30000 loud 1 - graph1 ;;
        large-graph) measure "1600 x 900, loudness graph, all, streaming, loud" 1600 900 30000 loud 1 - graph1 ;;
        field)   measure "680 x 360, stereo field, loud"    680 360 30000 loud 1 - field ;;
        large-field) measure "1600 x 900, stereo field, loud" 1600 900 30000 loud 1 - field ;;
        trigger-100ms) measure "680 x 360, 100 ms, trigger, loud" 680 360 100 loud 1 - trigger ;;
        spectrum) measure "680 x 360, spectrum (8,192, mid and side), loud" 680 360 30000 loud 1 - spectrum ;;
        large-spectrum) measure "1600 x 900, spectrum (8,192, mid and side), loud" 1600 900 30000 loud 1 - spectrum ;;
        spectrum-sum) measure "680 x 360, spectrum (defaults: 8,192, sum), loud" 680 360 30000 loud 1 - spectrum-sum ;;
        large-spectrum-sum) measure "1600 x 900, spectrum (defaults: 8,192, sum), loud" 1600 900 30000 loud 1 - spectrum-sum ;;
        spectrogram) measure "680 x 360, spectrogram (8,192, 5 s), loud" 680 360 5000 loud 1 - spectrogram ;;
        large-spectrogram) measure "1600 x 900, spectrogram (8,192, 5 s), loud" 1600 900 5000 loud 1 - spectrogram ;;
        bands)   measure "680 x 360, third-octave bands, loud" 680 360 30000 loud 1 - bands ;;
        large-bands) measure "1600 x 900, third-octave bands, loud" 1600 900 30000 loud 1 - bands ;;
        rgb)     measure "680 x 360, 30 s window, RGB, loud" 680 360 30000 loud 1 - rgb ;;
        large-rgb) measure "1600 x 900, 30 s window, RGB, loud" 1600 900 30000 loud 1 - rgb ;;
        rgb-1s)  measure "680 x 360, 1 s window, RGB, loud" 680 360 1000 loud 1 - rgb ;;
        host-1s) measure_host "VST3 in a host, 1 s window, loud" free 1000 ;;
        host-sync) measure_host "VST3 in a host, 2-beat page, loud" sync 3 ;;
        *) echo "bench-gui: unknown case '$c' (30s 1s 100ms large large-100ms scale2 silence idle held live hover graph large-graph host-1s host-sync large-1s clip-30s clip-1s clip-100ms large-clip large-clip-1s large-clip-100ms field large-field trigger-100ms spectrum large-spectrum spectrum-sum large-spectrum-sum spectrogram large-spectrogram bands large-bands rgb large-rgb rgb-1s)" >&2; exit 2 ;;
    esac
done
