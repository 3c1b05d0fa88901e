#!/usr/bin/env bash
# The Debian package and `make install`, from the built tree: the package builds, holds every
# file a user needs in the places hosts and desktops look (and nothing from the build tree),
# runs from a folder it is unpacked into, passes lintian without errors, and its desktop entry
# and AppStream file validate; an install with DESTDIR puts the same files in the same places.
#
#   package_test.sh <source folder> <build folder>
set -u
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
fail() { echo "package: FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$("$source_dir/scripts/make-deb.sh" "$build") || fail "make-deb.sh failed"
[ -f "$deb" ] || fail "no package at $deb"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(basename "$deb")" = "orvel_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = orvel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q "libc6" || fail "dependencies not worked out: $(dpkg-deb -f "$deb" Depends)"

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' | sort >"$work/package.txt"
for f in /usr/bin/orvel /usr/bin/orvel-render /usr/lib/orvel/Orvel \
         /usr/lib/lv2/Orvel.lv2/manifest.ttl /usr/lib/lv2/Orvel.lv2/dsp.ttl /usr/lib/lv2/Orvel.lv2/libOrvel.so \
         /usr/lib/vst3/Orvel.vst3/Contents/x86_64-linux/Orvel.so \
         /usr/share/applications/com.quarnel.orvel.desktop /usr/share/metainfo/com.quarnel.orvel.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/com.quarnel.orvel.svg \
         /usr/share/man/man1/orvel.1.gz /usr/share/man/man1/orvel-render.1.gz \
         /usr/share/bash-completion/completions/orvel-render \
         /usr/share/doc/orvel/copyright /usr/share/doc/orvel/changelog.gz; do
    grep -qx "$f" "$work/package.txt" || fail "the package lacks $f"
done
if grep -E "CMakeFiles|_artefacts|JuceLibraryCode|\.a$|\.o$|$build" "$work/package.txt"; then
    fail "the package holds files of the build tree"
fi
if dpkg-deb --fsys-tarfile "$deb" | tar -xO --wildcards './usr/bin/*' './usr/lib/*' 2>/dev/null | grep -aq "$build"; then
    echo "package: note: a binary mentions the build folder (debug paths)"
fi

# Unpacked into a folder: orvel-render runs from it, lilv finds the LV2 bundle there.
root="$work/root"
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/orvel-render" --version)" = "orvel-render $version" ] || fail "orvel-render --version from the package"
[ "$("$root/usr/bin/orvel" --version)" = "orvel $version" ] || fail "orvel --version from the package"
"$root/usr/bin/orvel-render" --demo --demo-seconds 1 --quiet --summary >/dev/null || fail "orvel-render does not run from the package"
LV2_PATH="$root/usr/lib/lv2" lv2ls | grep -qx "urn:quarnel:orvel" || fail "lilv does not find the LV2 bundle in the package"
desktop-file-validate "$root/usr/share/applications/com.quarnel.orvel.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.quarnel.orvel.metainfo.xml" >"$work/appstream.log" 2>&1 \
    || { cat "$work/appstream.log" >&2; fail "AppStream metadata"; }
zcat "$root/usr/share/man/man1/orvel-render.1.gz" | grep -q "^\.TH ORVEL-RENDER 1" || fail "man page"

if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
    grep -v "running with root privileges" "$work/lintian.log" || true
    if grep -q "^E:" "$work/lintian.log"; then fail "lintian reports errors"; fi
else
    echo "package: lintian is not installed; skipped"
fi

# make install with DESTDIR: the same files in the same places.
make -s -C "$source_dir" install BUILD_DIR="$build" PREFIX=/usr DESTDIR="$work/installed" >/dev/null || fail "make install"
(cd "$work/installed" && find . -mindepth 1 | sed 's|^\.||' | sort) >"$work/installed.txt"
diff "$work/package.txt" "$work/installed.txt" >&2 || fail "make install and the package differ"
make -s -C "$source_dir" uninstall BUILD_DIR="$build" PREFIX=/usr DESTDIR="$work/installed" >/dev/null || fail "make uninstall"
left=$(cd "$work/installed" && find . -type f | wc -l)
[ "$left" -eq 0 ] || fail "make uninstall left $left files"
echo "package: PASS ($(basename "$deb"), $(wc -l <"$work/package.txt") entries)"
