#!/usr/bin/env bash
# orvel-render on long inputs: ten minutes and three hours of 48 kHz stereo, an hour of 96 kHz
# 6-channel audio, each with report and picture (pages of a minute) and the processed audio;
# ten minutes with the report alone and with every check gated and the CSV; and a batch of
# twelve 4-minute files with one and with two jobs. Prints the real-time factor and the peak
# resident memory of each. The files are generated once into build/bench-audio
# (about 7 GB) and kept for later runs; ORVEL_BENCH_RENDER=<orvel-render> measures another build.
set -euo pipefail
cd "$(dirname "$0")/.."

render=${ORVEL_BENCH_RENDER:-build/orvel-render}
audio=build/bench-audio
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$audio"

make_audio() { # name seconds rate channels
    [ -f "$audio/$1" ] && return 0
    build/bench/render_bench_audio "$audio/$1.part" "$2" "$3" "$4"
    mv "$audio/$1.part" "$audio/$1"
}

make_audio 10min-48k-2ch.wav 600 48000 2
make_audio 3h-48k-2ch.wav 10800 48000 2
make_audio 1h-96k-6ch.wav 3600 96000 6
for k in $(seq -w 1 12); do make_audio "album-$k.wav" 240 48000 2; done

# measure <label> <audio seconds> <orvel-render arguments...>
measure() {
    local label=$1 seconds=$2
    shift 2
    /usr/bin/time -f "%e %M" -o "$out/time" "$render" "$@" --force --quiet --window 60000 >/dev/null
    read -r elapsed kbytes <"$out/time"
    awk -v l="$label" -v s="$seconds" -v e="$elapsed" -v k="$kbytes" \
        'BEGIN { printf "%-40s %8.2f s  %6.0fx real time  %7.1f MB peak resident\n", l, e, s / e, k / 1024 }'
}

echo "orvel-render, report + picture + processed audio:"
for f in 10min-48k-2ch 3h-48k-2ch 1h-96k-6ch; do
    seconds=$(case $f in 10min*) echo 600 ;; 3h*) echo 10800 ;; 1h*) echo 3600 ;; esac)
    measure "$f" "$seconds" "$audio/$f.wav" --png "$out/$f.png" --out "$out/$f.out.wav" --json "$out/$f.json"
done

# The report alone, then with every programme check gated and the CSV (an orvel-render that has
# no such options measures the first only).
measure "10min-48k-2ch, report only" 600 "$audio/10min-48k-2ch.wav" --json "$out/r.json"
measure "10min-48k-2ch, report + --spectrum" 600 "$audio/10min-48k-2ch.wav" --json "$out/r.json" --spectrum "$out/s.png"
measure "10min-48k-2ch, spectrum, CSV, spectrogram" 600 "$audio/10min-48k-2ch.wav" --json "$out/r.json" --spectrum "$out/s.png" \
    --spectrum-csv "$out/s.csv" --spectrogram "$out/g.png"
measure "3h-48k-2ch, report + --spectrum" 10800 "$audio/3h-48k-2ch.wav" --json "$out/r.json" --spectrum "$out/s.png"
if "$render" --help | grep -q -- --max-mono-loss; then
    measure "10min-48k-2ch, report, every check, CSV" 600 "$audio/10min-48k-2ch.wav" --json "$out/r.json" --csv "$out/r.csv" \
        --max-silence 2 --max-dc -40 --min-correlation -0.5 --max-mono-loss 6 --max-true-peak 0 --loudness -14:10 --max-clips 1000
fi

# Normalising to a target (two passes over the file), against the report alone above; memory
# from ten minutes to three hours; and ffmpeg's two-pass loudnorm (linear) on the same file.
if "$render" --help | grep -q -- --normalize; then
    measure "10min-48k-2ch, --normalize streaming" 600 "$audio/10min-48k-2ch.wav" --normalize streaming --out "$out/n.wav" --json "$out/n.json"
    measure "3h-48k-2ch, --normalize streaming" 10800 "$audio/3h-48k-2ch.wav" --normalize streaming --out "$out/n.wav" --json "$out/n.json"
fi
if command -v ffmpeg >/dev/null; then
    start=$(date +%s.%N)
    stats=$(ffmpeg -hide_banner -nostats -i "$audio/10min-48k-2ch.wav" -af loudnorm=I=-14:TP=-1:LRA=20:print_format=json -f null - 2>&1 |
            sed -n '/^{/,/^}/p')
    get() { printf '%s\n' "$stats" | sed -n "s/.*\"$1\" : \"\(.*\)\".*/\1/p"; }
    ffmpeg -hide_banner -nostats -loglevel error -y -i "$audio/10min-48k-2ch.wav" -af \
        "loudnorm=I=-14:TP=-1:LRA=20:measured_I=$(get input_i):measured_TP=$(get input_tp):measured_LRA=$(get input_lra):measured_thresh=$(get input_thresh):offset=$(get target_offset):linear=true" \
        -ar 48000 -c:a pcm_f32le "$out/ffmpeg.wav"
    awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%-40s %8.2f s  %6.0fx real time\n", "10min-48k-2ch, ffmpeg loudnorm, 2 passes", e - s, 600 / (e - s) }'
fi

mkdir -p "$out/pictures"
for jobs in 1 2; do
    measure "12 files of 4 min, --jobs $jobs" 2880 "$audio"/album-*.wav --jobs "$jobs" --png "$out/pictures" --json "$out/album.json"
done
