#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orvel need, and any named
# on the command line (a benchmark's own tools). Quiet and quick when everything is already there.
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

command -v npm >/dev/null 2>&1 || packages+=(npm)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
