# The real standalone among real parts, shared by the end-to-end test and the GUI benchmark:
# a private X server, a private home, a private JACK server on the dummy backend, the
# standalone's settings file, and the clean-up of everything started here. Source it, then
# call the functions in order. Every process started here is stopped by its id. Safe under
# `set -e`: the clean-up never stops half-way.

harness_work=$(mktemp -d)
harness_pids=()

# Stops the processes in the reverse order of their start, each by its id: the JACK clients
# before the JACK server (which then leaves its registry clean), the X server last.
harness_cleanup() {
    local i pid
    for ((i = ${#harness_pids[@]} - 1; i >= 0; i--)); do
        pid=${harness_pids[i]}
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    harness_pids=()
    # A JACK server stopped hard leaves its socket and semaphores; they carry this run's name.
    if [ -n "${harness_jack_name:-}" ]; then
        rm -f /dev/shm/jack_"$harness_jack_name"_* /dev/shm/jack_sem.*_"$harness_jack_name"_*
    fi
    rm -rf "$harness_work"
}

# Stops what was started so far and starts over with a fresh work folder.
harness_reset() {
    harness_cleanup
    harness_work=$(mktemp -d)
}

harness_fail() {
    echo "${harness_name:-harness}: FAIL: $*" >&2
    for log in "$harness_work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# harness_bounded <command...>: the command, stopped after 10 s: a probe of a JACK or X server
# that hangs (a jack_lsp that never returns) must not hold the run.
harness_bounded() {
    timeout -k 2 10 "$@"
}

# harness_wait_for <seconds> <what> <command...>: polls the command until it succeeds, each try
# bounded, the whole wait within its limit.
harness_wait_for() {
    local limit=$1 what=$2 deadline
    shift 2
    deadline=$((SECONDS + limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        timeout -k 1 "$((deadline - SECONDS + 1))" "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    harness_fail "timed out after ${limit} s waiting for $what"
}

harness_require() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || harness_fail "$tool is not installed"
    done
}

# harness_start_x <width>x<height> [scale]: a private X server, and a private home so that the
# user's own settings are never read or written. With a scale of 2 the server is a HiDPI
# screen as the framework reads one: XSETTINGS' Gdk/WindowScalingFactor (served by xsettingsd,
# read once when the application starts) and a work area on the root window, which its XRandR
# path needs. The server keeps its root properties between clients (-noreset).
harness_start_x() {
    local size=${1:-1024x768} scale=${2:-1} extra=()
    [ "$scale" != 1 ] && extra=(-dpi $((96 * scale)) -noreset)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "${extra[@]}" 3>"$harness_work/display" 2>"$harness_work/xvfb.log" &
    harness_pids+=($!)
    harness_wait_for 10 "the X server" test -s "$harness_work/display"
    export DISPLAY=":$(head -n 1 "$harness_work/display")"

    if [ "$scale" != 1 ]; then
        printf 'Gdk/WindowScalingFactor %s\n' "$scale" >"$harness_work/xsettingsd.conf"
        xsettingsd -c "$harness_work/xsettingsd.conf" >"$harness_work/xsettingsd.log" 2>&1 &
        harness_pids+=($!)
        xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, ${size%x*}, ${size#*x}"
        sleep 1 # xsettingsd takes the settings selection; the application reads it once at start
    fi

    export HOME="$harness_work/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
}

# harness_start_jack [period]: a private JACK server on the dummy backend at 48 kHz, 512 frames
# a period unless given; clients must not start one of their own. A name of its own for each
# run, so that two runs on one machine (a benchmark beside the suite) never meet; the clean-up
# removes what it leaves.
harness_start_jack() {
    local period=${1:-512}
    harness_jack_name="orvel-e2e-$$-$RANDOM"
    export JACK_DEFAULT_SERVER="$harness_jack_name"
    export JACK_NO_START_SERVER=1
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime -d dummy -r 48000 -p "$period" >"$harness_work/jackd.log" 2>&1 &
    harness_pids+=($!)
    harness_wait_for 15 "the JACK server" jack_lsp
}

# harness_start_app <standalone> <probe> <window ms> [nojack|jack] [clip threshold dB]: the
# standalone's settings (the wrapper keeps them in ~/.config/Orvel.settings: JACK in and out,
# the input's muting left to a first run's default, a saved state with the given window and clip threshold, and with `graphN` the
# loudness graph shown against target N, 0 for none), then the standalone
# itself, until its inputs and its window are there. With `nojack` no JACK server is expected:
# the standalone runs with no audio device at all.
harness_start_app() {
    local app=$1 probe=$2 window_ms=$3 audio=${4:-jack} thresh=${5:--3} view=${6:-} state
    state=$("$probe" state "$window_ms" "$thresh" $view) || harness_fail "could not make the saved state"
    cat >"$XDG_CONFIG_HOME/Orvel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="filterState" val="$state"/>
</PROPERTIES>
XML

    "$app" >"$harness_work/app.log" 2>&1 &
    harness_app_pid=$!
    harness_pids+=($!)
    [ "$audio" = jack ] && harness_wait_for 30 "Orvel's JACK inputs" bash -c 'jack_lsp | grep -qx "Orvel:in_2"'
    harness_wait_for 30 "the Orvel window" bash -c 'xwininfo -root -tree | grep -q "\"Orvel\""'
    harness_window=$(harness_bounded xwininfo -root -tree | awk '/"Orvel"/ { print $1; exit }')
}

# harness_resize_window <width> <height>: the Orvel window at that size, in its pixels. Moved to
# the screen's corner first: the framework keeps a window on the screen, so one opened in the
# middle and made wider than the room to its right stops at the screen's edge. Asked again on
# every poll (a request that comes while the window is still settling is lost), and held to it
# a second later.
harness_resize_window() {
    local width=$1 height=$2
    harness_wait_for 10 "the window at ${width} x ${height}" bash -c \
        "xdotool windowmove $harness_window 0 0 windowsize $harness_window $width $height && sleep 0.5 &&
         xwininfo -id $harness_window | grep -q 'Width: $width\$' && xwininfo -id $harness_window | grep -q 'Height: $height\$'"
    sleep 1
    xwininfo -id "$harness_window" | grep -q "Width: $width\$" || harness_fail "the window did not keep its width of $width"
}

# harness_connect <client name>: connects the client's first two ports to Orvel's inputs.
harness_connect() {
    local client=$1 ports
    harness_wait_for 15 "the JACK ports of $client" bash -c "jack_lsp | grep -q '^$client:'"
    mapfile -t ports < <(harness_bounded jack_lsp | grep "^$client:")
    harness_bounded jack_connect "${ports[0]}" Orvel:in_1 || harness_fail "cannot connect ${ports[0]} to Orvel:in_1"
    harness_bounded jack_connect "${ports[1]:-${ports[0]}}" Orvel:in_2 || harness_fail "cannot connect to Orvel:in_2"
}
