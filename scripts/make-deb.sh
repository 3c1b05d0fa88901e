#!/usr/bin/env bash
# Builds the Debian package build/orvel_<version>_amd64.deb from a built tree: what
# `cmake --install` puts under /usr (binaries stripped), its dependencies worked out from the
# binaries by dpkg-shlibdeps, a control file and checksums.
#
#   make-deb.sh [build folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cache="$build/CMakeCache.txt"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
domain=$(sed -n 's/^ORVEL_MAKER_DOMAIN:STRING=//p' "$cache")
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "make-deb: no version in $cache" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/orvel_${version}_$arch"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
find "$root" -type d -exec chmod 0755 {} +

# Stripped as Debian's own packaging strips them: symbols a debugger needs stay in the build.
elves=()
while IFS= read -r f; do elves+=("$f"); done < <(find "$root" -type f -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; -print)
for f in "${elves[@]}"; do
    case $f in
        *.so) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f" ;;
        *) strip --remove-section=.comment --remove-section=.note "$f" ;;
    esac
done

# The libraries the binaries need, as Debian's own tools work them out.
mkdir -p "$work/src/debian"
printf 'Source: orvel\n\nPackage: orvel\nArchitecture: any\n' >"$work/src/debian/control"
binaries=()
for f in "${elves[@]}"; do binaries+=("-e$f"); done
depends=$(cd "$work/src" && dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: orvel
Version: $version
Architecture: $arch
Maintainer: Quarnel <packages@$domain>
Installed-Size: $(du -sk "$root" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Homepage: https://$domain
Description: realtime audio measurement and waveform analysis
 Orvel draws the audio passing through it as a sweeping min/max waveform page
 coloured by level, with an optional five-curve clipper (oversampled up to 16
 times), a gain-reduction meter and a clip lamp.
 .
 This package holds the standalone application (orvel), the VST3 and LV2
 plug-ins, and orvel-render, which measures audio files offline (loudness,
 true peak, clips) and draws their waveform pages.
CONTROL
(cd "$root" && find usr -type f -exec md5sum {} + | LC_ALL=C sort -k2) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$root" "$build/orvel_${version}_$arch.deb" >/dev/null
echo "$build/orvel_${version}_$arch.deb"
