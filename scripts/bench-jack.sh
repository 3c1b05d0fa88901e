#!/usr/bin/env bash
# Many instances of the LV2 plug-in in jalv, each a process of its own, on a private JACK server
# (dummy backend, 48 kHz, 256 frames), all fed a steady full-scale sine for 60 s: the server's
# xruns and the instances' CPU. usage: scripts/bench-jack.sh [COUNT...]   (default: 16 60)
#
# Debian's JACK server takes 64 clients at most, its own among them, with the sine and the xrun
# counter: 60 instances is as many as it runs here.
set -euo pipefail
cd "$(dirname "$0")/.."

counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(16 60)
seconds=${ORVEL_BENCH_SECONDS:-60}

make --no-print-directory build
cmake --build build --target orvel_e2e_probe
probe=build/tests/orvel_e2e_probe
uri=$(sed -n 's/^ORVEL_LV2_URI:[A-Z]*=//p' build/CMakeCache.txt)
[ -n "$uri" ] || uri="urn:quarnel:orvel"
export LV2_PATH="$PWD/build/Orvel_artefacts/Release/LV2"

harness_name=bench-jack
source tests/e2e/harness.sh
trap harness_cleanup EXIT
harness_require jackd jack_lsp jack_connect jalv

for count in "${counts[@]}"; do
    harness_reset
    harness_start_jack 256

    "$probe" play sine >"$harness_work/signal.log" 2>&1 &
    harness_pids+=($!)
    harness_wait_for 15 "the sine's JACK ports" bash -c "jack_lsp | grep -q '^orvel-signal:out_1'"

    jalv_pids=()
    for i in $(seq "$count"); do
        # jalv reads commands from its standard input: one that stays open and says nothing.
        sleep infinity | jalv -x -n "orvel-$i" "$uri" >"$harness_work/jalv-$i.log" 2>&1 &
        jalv_pids+=($!)
        harness_pids+=($!)
    done

    for i in $(seq "$count"); do
        harness_wait_for 60 "the ports of instance $i" bash -c "jack_lsp | grep -q '^orvel-$i:'"
        mapfile -t inputs < <(harness_bounded jack_lsp | grep "^orvel-$i:" | grep -i 'in')
        harness_bounded jack_connect orvel-signal:out_1 "${inputs[0]}"
        harness_bounded jack_connect orvel-signal:out_2 "${inputs[1]:-${inputs[0]}}"
    done

    # The instances' own CPU over the run (user and system, from /proc), and the server's xruns.
    cpu_ticks() {
        local total=0 pid
        for pid in $(pgrep -x jalv); do
            read -r -a stat < "/proc/$pid/stat" || continue
            total=$((total + stat[13] + stat[14]))
        done
        echo "$total"
    }
    # Counted once everything is running and connected (starting and connecting clients is
    # allowed its xruns: a host does that before it plays).
    sleep 2
    before=$(cpu_ticks)
    xruns=$("$probe" xruns "$seconds" | sed -n 's/^xruns: //p')
    after=$(cpu_ticks)
    # jalv takes its time over a SIGTERM: the measurement is done, so they go at once.
    kill -9 "${jalv_pids[@]}" 2>/dev/null || true
    pkill -f "^sleep infinity$" 2>/dev/null || true
    share=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * t / hz / s }')
    echo "$count instances in jalv, ${seconds} s of a full-scale sine at 48 kHz / 256: ${xruns:-?} xruns, the instances ${share} % of a core"
done
