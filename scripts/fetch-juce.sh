#!/usr/bin/env bash
# Fetches the JUCE 8.0.6 source tree (Debian's source package, patches applied)
# into deps/juce with a private apt configuration: the system's apt sources are
# never touched; the archive address is read from the machine's own apt files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/deps"
dest="$deps/juce"
version="8.0.6+ds-2"

if [ -f "$dest/CMakeLists.txt" ] && [ -f "$dest/.orvel-juce-version" ] \
   && [ "$(cat "$dest/.orvel-juce-version")" = "$version" ]; then
    exit 0
fi

archive_uri() {
    local f uri
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list; do
        [ -f "$f" ] || continue
        case "$f" in
            *.sources)
                # deb822: first URIs line of a stanza whose suites are plain Debian ones
                uri=$(awk '/^URIs:/ {u=$2} /^Suites:/ { if ($0 !~ /security/ && u ~ /debian\/?$/) { print u; exit } }' "$f")
                ;;
            *)
                uri=$(awk '$1 == "deb" && $3 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^(http|https|file):/ && $i ~ /debian\/?$/) { print $i; exit } }' "$f")
                ;;
        esac
        if [ -n "$uri" ]; then
            echo "$uri"
            return 0
        fi
    done
    return 1
}

uri=$(archive_uri) || { echo "fetch-juce: no Debian archive found in the apt configuration" >&2; exit 1; }

work="$deps/apt"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$work/sources.list"

apt_opts=(
    -o "Dir::Etc::sourcelist=$work/sources.list"
    -o "Dir::Etc::sourceparts=/dev/null"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
)

apt-get "${apt_opts[@]}" -qq update
rm -rf "$work/src"/*
(cd "$work/src" && apt-get "${apt_opts[@]}" -qq source "juce=$version")

tree=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n 1)
[ -n "$tree" ] && [ -f "$tree/CMakeLists.txt" ] || { echo "fetch-juce: source tree not found after apt-get source" >&2; exit 1; }

rm -rf "$dest"
mv "$tree" "$dest"
echo "$version" > "$dest/.orvel-juce-version"
rm -rf "$work/src"
echo "fetch-juce: JUCE $version in $dest"
