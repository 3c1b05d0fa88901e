#!/usr/bin/env bash
# Fetches a JUCE 8 source tree (Debian's source package, patches applied) into deps/juce with
# a private apt configuration: the system's apt sources are never touched; the archive
# address is read from the machine's own apt files.
#
# The pinned revision is preferred; when the suite no longer offers it, the newest JUCE 8.x
# source package of the suite is taken, and the version used is recorded in
# deps/juce/.orvel-juce-version; our own patches (cmake/juce-patches) are then applied to it.
# Where no Debian archive is configured (an Ubuntu machine, say), nothing is fetched: the
# build then takes JUCE from an installed package or downloads it with CMake's FetchContent,
# which needs internet access (and builds without our patches).
#
# ORVEL_DEPS_DIR, ORVEL_APT_ETC (default /etc/apt) and ORVEL_JUCE_PATCHES exist for the tests
# of this script.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=${ORVEL_DEPS_DIR:-$root/deps}
apt_etc=${ORVEL_APT_ETC:-/etc/apt}
dest="$deps/juce"
patches=${ORVEL_JUCE_PATCHES:-$root/cmake/juce-patches}
pinned="8.0.6+ds-2"
suite="trixie"

# Our changes to the framework (cmake/juce-patches), each applied once to the fetched tree and
# recorded in it with its checksum. One that no longer applies (a newer JUCE) is left out with
# a warning: they save CPU, nothing depends on them. One changed since it was applied cannot
# be applied over its old self: that takes a fresh tree, and the warning says so.
apply_patches() {
    local applied="$dest/.orvel-juce-patches" p name sum recorded
    touch "$applied"
    for p in "$patches"/*.patch; do
        [ -f "$p" ] || continue
        name=$(basename "$p")
        sum=$(sha256sum <"$p" | cut -d' ' -f1)
        recorded=$(awk -v n="$name" '$1 == n { print $2 }' "$applied")
        if [ -n "$recorded" ]; then
            [ "$recorded" = "$sum" ] || echo "fetch-juce: $name changed since it was applied; remove $dest to fetch and patch it afresh" >&2
            continue
        fi
        if patch -d "$dest" -p1 --forward --silent --dry-run <"$p" >/dev/null 2>&1; then
            patch -d "$dest" -p1 --forward --silent <"$p"
            echo "$name $sum" >>"$applied"
            echo "fetch-juce: applied $name"
        else
            echo "fetch-juce: $name does not apply to this JUCE; building without it" >&2
        fi
    done
}

if [ -f "$dest/CMakeLists.txt" ] && [ -f "$dest/.orvel-juce-version" ]; then
    apply_patches
    exit 0
fi

archive_uri() {
    local f uri
    for f in "$apt_etc"/sources.list.d/*.sources "$apt_etc"/sources.list.d/*.list "$apt_etc"/sources.list; do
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

if ! uri=$(archive_uri); then
    echo "fetch-juce: no Debian archive is configured for apt (looked in $apt_etc);" >&2
    echo "fetch-juce: the build will use an installed JUCE 8 or download JUCE 8.0.6 with CMake (needs internet)." >&2
    exit 0
fi

work="$deps/apt"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" > "$work/sources.list"

apt_opts=(
    -o "Dir::Etc::sourcelist=$work/sources.list"
    -o "Dir::Etc::sourceparts=/dev/null"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
)

apt-get "${apt_opts[@]}" -qq update

# The versions of the source package the suite offers, newest first.
mapfile -t offered < <(apt-cache "${apt_opts[@]}" showsrc juce 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u)
version=""
for v in "${offered[@]}"; do
    [ "$v" = "$pinned" ] && version=$v
done

if [ -z "$version" ]; then
    for v in "${offered[@]}"; do
        case "$v" in 8.*) ;; *) continue ;; esac
        if [ -z "$version" ] || dpkg --compare-versions "$v" gt "$version"; then
            version=$v
        fi
    done
    if [ -z "$version" ]; then
        echo "fetch-juce: $suite offers no JUCE 8 source package (found: ${offered[*]:-none})" >&2
        exit 1
    fi
    echo "fetch-juce: JUCE $pinned is no longer in $suite; using $version instead" >&2
fi

rm -rf "$work/src"/*
(cd "$work/src" && apt-get "${apt_opts[@]}" -qq source "juce=$version")

tree=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n 1)
[ -n "$tree" ] && [ -f "$tree/CMakeLists.txt" ] || { echo "fetch-juce: source tree not found after apt-get source" >&2; exit 1; }

rm -rf "$dest"
mv "$tree" "$dest"
echo "$version" > "$dest/.orvel-juce-version"
rm -rf "$work/src"
echo "fetch-juce: JUCE $version in $dest"
apply_patches
