#!/usr/bin/env bash
# Orvel in a real DAW: Ardour 7 driven headless through its Lua session tool, for LV2 and VST3,
# each step in a process of its own (tests/daw/orvel_session.lua holds the steps).
#
#   ardour_session_test.sh <LV2 bundle folder> <VST3 bundle>
#
# Runs in a private home with only the build tree's bundles on LV2_PATH and VST3_PATH, with an
# X display that cannot connect (the framework opens the display when the plug-in loads), and
# with Ardour's data folder minus its bundled Lua DSP scripts.
set -u

lv2_dir=$(cd "$1" && pwd)
vst3_bundle=$2
here=$(cd "$(dirname "$0")" && pwd)
ardour_lib=/usr/lib/ardour7
ardour_share=/usr/share/ardour7

fail() { echo "daw: FAIL: $*" >&2; exit 1; }

[ -x "$ardour_lib/luasession" ] || fail "Ardour 7 is not installed (Debian package ardour)"
[ -d "$lv2_dir/Orvel.lv2" ] || fail "no LV2 bundle in $lv2_dir"
[ -d "$vst3_bundle" ] || fail "no VST3 bundle at $vst3_bundle"

work=$(mktemp -d)
trap '[ -n "${ORVEL_DAW_KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$work/data" "$work/vst3"
export DISPLAY=:65535 # nothing there
export LV2_PATH="$lv2_dir" VST3_PATH="$work/vst3"
ln -s "$(cd "$vst3_bundle" && pwd)" "$work/vst3/Orvel.vst3"
export LD_LIBRARY_PATH="$ardour_lib" ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH="$ardour_lib"
export ARDOUR_DATA_PATH="$work/data"
for entry in "$ardour_share"/*; do
    [ "$(basename "$entry")" = scripts ] || ln -s "$entry" "$work/data/"
done

# run <log> <env...>: one Ardour step; its output kept for the checks.
run() {
    local log=$1
    shift
    env "$@" timeout 100 "$ardour_lib/luasession" "$here/orvel_session.lua" >"$log" 2>&1 </dev/null
    local status=$?
    [ $status -eq 0 ] || { tail -n 30 "$log" >&2; fail "Ardour step $* exited with $status"; }
    if grep -iE "error|warn|critical|exception" "$log" | grep -iE "orvel|quarnel" >&2; then
        fail "Ardour reported a problem with Orvel in step $*"
    fi
}

value() { sed -n "s/^RESULT $2 //p" "$1" | tail -n 1; }

# check <what> <value> <low> <high>
check() {
    awk -v v="$2" -v lo="$3" -v hi="$4" 'BEGIN { exit !(v != "" && v + 0 >= lo && v + 0 <= hi) }' \
        || fail "$1 is '$2', not within $3 .. $4"
    echo "daw: $1 = $2"
}

# VST3: Ardour's scanner writes the cache its session reads.
"$ardour_lib/ardour-vst3-scanner" -f -q "$work/vst3/Orvel.vst3" >"$work/scan.log" 2>&1 || { cat "$work/scan.log" >&2; fail "the VST3 scan failed"; }
if grep -iE "error|warn" "$work/scan.log" >&2; then fail "the VST3 scan reported a problem"; fi

for format in LV2 VST3; do
    session="$work/session-$format"
    run "$work/$format-create.log" ORVEL_STEP=create ORVEL_SESSION_DIR="$session"
    [ "$(value "$work/$format-create.log" created)" = 1 ] || fail "$format: no session"

    run "$work/$format-bounce.log" ORVEL_STEP=bounce ORVEL_SESSION_DIR="$session" ORVEL_FORMAT=$format
    log="$work/$format-bounce.log"
    check "$format: peak of the track without Orvel" "$(value "$log" plain_peak)" 0.9999 1.0001
    check "$format: peak with HARD at -6 dB" "$(value "$log" clipped_peak)" 0.529 0.533
    check "$format: peak after a block-size change" "$(value "$log" clipped_after_block_change_peak)" 0.529 0.533
    check "$format: samples differing from the track without Orvel, clipper off" "$(value "$log" off_differing_samples)" 0 0
    if [ "$(value "$log" oversampling_offered)" = 1 ]; then
        # 8x: Ardour reads the latency Orvel reports (52 samples) and its bounce takes it out, so the
        # 8x bounce lines up with the 1x one; they differ only where the clipper works.
        check "$format: track latency at 1x" "$(value "$log" latency_1x)" 0 0
        check "$format: track latency at 8x" "$(value "$log" latency_8x)" 52 52
        check "$format: offset of the 8x bounce against the 1x one" "$(value "$log" bounce_offset_8x)" 0 0
        check "$format: largest difference between the 8x and 1x bounces" "$(value "$log" bounce_difference_8x)" 0.001 0.05
    else
        [ $format = VST3 ] || fail "$format: Ardour offers no oversampling parameter"
        echo "daw: VST3: Ardour offers no parameter that may not be automated (the oversampling is set in Orvel's editor)"
    fi

    run "$work/$format-reopen.log" ORVEL_STEP=reopen ORVEL_SESSION_DIR="$session" ORVEL_FORMAT=$format
    log="$work/$format-reopen.log"
    [ "$(value "$log" reopened)" = 1 ] || fail "$format: the session did not reopen with Orvel"
    if [ $format = VST3 ]; then
        check "VST3: Threshold restored" "$(value "$log" restored_Threshold)" 0.249 0.251
        check "VST3: Window restored" "$(value "$log" restored_Window)" 0.45 0.55
        check "VST3: Clip Mode restored" "$(value "$log" restored_Clip_Mode)" 0.74 0.76
        check "VST3: Clip Threshold restored" "$(value "$log" restored_Clip_Threshold)" 0.49 0.51
        check "VST3: Color restored" "$(value "$log" restored_Color)" 0.29 0.31
    else
        check "LV2: threshold restored" "$(value "$log" restored_threshold)" -42.001 -41.999
        check "LV2: window restored" "$(value "$log" restored_window)" 2499.9 2500.1
        check "LV2: clip mode restored" "$(value "$log" restored_clipMode)" 3 3
        check "LV2: clip threshold restored" "$(value "$log" restored_clipThresh)" -9.001 -8.999
        check "LV2: colour restored" "$(value "$log" restored_clipColor)" 0.299 0.301
    fi
done
echo "daw: PASS"
