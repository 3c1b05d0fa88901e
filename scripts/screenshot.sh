#!/usr/bin/env bash
# Takes the README's screenshots from the real standalone: the renderer's demo programme (drums,
# bass, pad, a few overs) playing into it through a private JACK server, the clipper switched
# on with a click on its switch at a threshold of -0.5 dB (so that the loudest hits still show
# the warm colours) and its true-peak ceiling with a click on "TP", a 5 s window; into
# docs/screenshot.png. Then the page held with a click
# and a point of it read under the pointer: docs/readout.png. docs/loudness.png is the loudness
# strip cut from the first. docs/sync.png: the VST3 in a minimal host with a transport rolling at
# 120 bpm (the standalone has none), a drum loop, 2-bar pages, most of the second page played.
# docs/loudness-graph.png: the loudness graph, the demo programme against the streaming target.
# docs/input-behind.png: the demo programme through HARD at -6 dB with the clipper's input drawn
# behind its output; docs/mid-side.png: the programme in mid and side lanes.
# docs/field.png: the stereo field of the demo programme; docs/trigger.png: a full-scale 997 Hz
# tone at 100 ms pages with the trigger on, standing still; docs/ebu-mode.png: the loudness graph
# on the EBU +9 scale, read in LU; docs/spectrum.png: the spectrum view; docs/bands.png: its third-octave bands. docs/controls.png: the editor drawn headless at scale 2 with a
# numbered mark on every control.
#
#   scripts/screenshot.sh [views|sizes]     views: only the last four; sizes: instead, each
#                                           view at 680 x 360, 1600 x 900 and scale 2, into
#                                           build/screenshots/ (for looking at, not the README)
set -euo pipefail
cd "$(dirname "$0")/.."

make --no-print-directory build
cmake --build build --target orvel_e2e_probe orvel_sync_host
app=build/Orvel_artefacts/Release/Standalone/Orvel
probe=build/tests/orvel_e2e_probe

harness_name=screenshot
source tests/e2e/harness.sh
trap harness_cleanup EXIT
harness_require Xvfb jackd jack_lsp jack_connect xwininfo xdotool import

# demo_in_standalone <clip threshold dB> [view] [signal] [window ms] [screen scale]: the standalone, a 5 s window,
# the demo programme playing into it; border and top: where the editor's corner is in its window,
# which it fills but for the wrapper's border and title bar (as wide on every side but the top).
demo_in_standalone() {
    harness_reset
    if [ "${5:-1}" = 1 ]; then harness_start_x 2048x1280; else harness_start_x 2600x1600 "$5"; fi
    harness_start_jack
    harness_start_app "$app" "$probe" "${4:-5000}" jack "$1" ${2:-}
    "$probe" play "${3:-demo}" >"$harness_work/signal.log" 2>&1 &
    harness_pids+=($!)
    harness_connect orvel-signal
    read -r ow oh < <(xwininfo -id "$harness_window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
    border=$(((ow - 680) / 2))
    top=$((oh - 360 - border))
}

if [ "${1:-all}" = sizes ]; then
    mkdir -p build/screenshots
    for view in wave graph1 field spectrum; do
        for size in ${ORVEL_SIZES:-680x360@1 1600x900@1 680x360@2}; do
            scale=${size#*@} width=${size%x*} height=${size%@*}; height=${height#*x}
            v=$view; [ "$v" = wave ] && v=""
            demo_in_standalone -3 "$v" demo 5000 "$scale"
            # The editor opens at 680 x 360 times the scale; the window's frame stays as it is.
            [ "$width" != 680 ] && harness_resize_window $((width * scale + ow - 680 * scale)) $((height * scale + oh - 360 * scale))
            sleep 6
            import -window "$harness_window" "build/screenshots/$view-$size.png"
            echo "screenshot: build/screenshots/$view-$size.png"
        done
    done
    exit 0
fi

if [ "${1:-all}" != views ]; then
# The clipper's switch sits at the left of the strip along the editor's bottom.
demo_in_standalone -0.5
xdotool mousemove --window "$harness_window" $((border + 27)) $((top + 337)) click 1
# "TP", right of the oversampling selector: the loudness strip's true peak then stays under the ceiling.
xdotool mousemove --window "$harness_window" $((border + 190)) $((top + 337)) click 1
# A click on the loudness strip measures afresh from here, without the overs played before.
xdotool mousemove --window "$harness_window" $((border + 300)) $((top + 303)) click 1
# Most of a page: the click lands about a second after the page began.
sleep 8.5

import -window "$harness_window" docs/screenshot.png
echo "screenshot: docs/screenshot.png"

# The loudness strip with the page's foot above it and the clipper strip below.
convert docs/screenshot.png -crop "680x96+$border+$((top + 264))" +repage docs/loudness.png
echo "screenshot: docs/loudness.png"

xdotool mousemove --window "$harness_window" $((border + 300)) $((top + 150)) click 1
sleep 1
xdotool mousemove --window "$harness_window" $((border + 240)) $((top + 120))
sleep 1
import -window "$harness_window" docs/readout.png
echo "screenshot: docs/readout.png"

build/tests/orvel_sync_host build/Orvel_artefacts/Release/VST3/Orvel.vst3 sync 5 drums docs/sync.png 7.8
echo "screenshot: docs/sync.png"

# The loudness graph of 40 s of the demo programme against the streaming target, the clipper
# off, the pointer reading a point of it.
demo_in_standalone -0.5 graph1
sleep 40
xdotool mousemove --window "$harness_window" $((border + 380)) $((top + 200))
sleep 1
import -window "$harness_window" docs/loudness-graph.png
echo "screenshot: docs/loudness-graph.png"

# The scope's choices: the input behind the clipped output, then mid and side.
scope_shot() {
    local view=$1 thresh=$2 out=$3
    demo_in_standalone "$thresh" "$view"
    shift 3
    "$@"
    sleep 8.5
    import -window "$harness_window" "$out"
    echo "screenshot: $out"
}
clip_on() { xdotool mousemove --window "$harness_window" $((border + 27)) $((top + 337)) click 1; }
scope_shot input -6 docs/input-behind.png clip_on
scope_shot ms -3 docs/mid-side.png true
fi

# The views: the stereo field, the trigger, EBU Mode.
demo_in_standalone -3 field
sleep 6
import -window "$harness_window" docs/field.png
echo "screenshot: docs/field.png"

demo_in_standalone -3 trigger sine 100
sleep 4
import -window "$harness_window" docs/trigger.png
echo "screenshot: docs/trigger.png"

demo_in_standalone -3 ebu
sleep 30
import -window "$harness_window" docs/ebu-mode.png
echo "screenshot: docs/ebu-mode.png"

# The spectrum of the demo programme, its mid and side, a twelfth of an octave smoothed.
demo_in_standalone -3 spectrum
sleep 6
import -window "$harness_window" docs/spectrum.png
echo "screenshot: docs/spectrum.png"

# The waveform coloured by its spectrum: the first of Debian's hyperrogue-music tracks when it is
# installed (its first 30 s at the server's rate), else the demo programme.
music=demo
if track=$(ls /usr/share/hyperrogue/music/*.ogg 2>/dev/null | head -1) && [ -n "$track" ] && command -v ffmpeg >/dev/null; then
    ffmpeg -v error -y -i "$track" -t 30 -ar 48000 -ac 2 build/screenshot-music.wav && music="$PWD/build/screenshot-music.wav"
fi
demo_in_standalone -3 rgb "$music"
xdotool mousemove --window "$harness_window" $((ow / 2)) 3 # the pointer off the page: no readout
sleep 9
import -window "$harness_window" docs/rgb.png
echo "screenshot: docs/rgb.png"

# The spectrogram of the demo programme over a 5 s page.
demo_in_standalone -3 spectrogram
sleep 7
import -window "$harness_window" docs/spectrogram.png
echo "screenshot: docs/spectrogram.png"

# Its third-octave bands, averaged over 3 s.
demo_in_standalone -3 bands
sleep 8
import -window "$harness_window" docs/bands.png
echo "screenshot: docs/bands.png"

# The picture of the controls, numbered, and the names of its marks for the README's table.
cmake --build build --target orvel_controls_picture
build/tests/orvel_controls_picture docs/controls.png
echo "screenshot: docs/controls.png (the rows above go in the README's table of the window)"
