#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orvel need, and any named
# on the command line (a benchmark's own tools); with --real-music first, the music the tests
# of the findings run on, where it can be had. Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache dpkg-dev debian-archive-keyring patch
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    zlib1g-dev libpng-dev libjpeg-dev
    libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev libsndfile1-dev libtag1-dev
    libavcodec-dev libavutil-dev libswresample-dev
    xvfb xauth x11-utils xsettingsd xdotool imagemagick jackd2 lilv-utils fonts-dejavu-core time
    file lintian desktop-file-utils appstream
    ardour
    flac vorbis-tools opus-tools python3-mutagen ffmpeg
    nodejs
)

# --real-music (for the tests and benchmarks): real, mastered music (game soundtracks, about
# 70 minutes) that the findings are tested and benchmarked on, never part of the repository.
# Where it cannot be had, those tests skip.
optional=()
if [ "${1:-}" = "--real-music" ]; then
    optional=(hyperrogue-music drascula-music)
    shift
fi

command -v npm >/dev/null 2>&1 || packages+=(npm)
packages+=("$@")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
missingOptional=()
for p in "${optional[@]}"; do
    installed "$p" || missingOptional+=("$p")
done

[ ${#missing[@]} -eq 0 ] && [ ${#missingOptional[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        if [ ${#missing[@]} -gt 0 ]; then
            echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
            exit 1
        fi
        echo "install-deps: no root or sudo to install ${missingOptional[*]}: the tests on real music will skip" >&2
        exit 0
    fi
    sudo="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missingOptional[@]} -gt 0 ]; then
    echo "install-deps: installing ${missingOptional[*]} (real music for the tests)"
    $sudo apt-get install -y -qq --no-install-recommends "${missingOptional[@]}" \
        || echo "install-deps: ${missingOptional[*]} cannot be had here: the tests on real music will skip" >&2
fi
