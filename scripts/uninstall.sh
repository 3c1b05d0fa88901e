#!/usr/bin/env bash
# Removes what `cmake --install` put under PREFIX (and DESTDIR): the same list of files, worked
# out by installing into a scratch folder, then the folders of Orvel's own that are left empty.
#
#   uninstall.sh <build folder> <prefix>
set -euo pipefail
build=$1
prefix=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null

removed=0
while IFS= read -r f; do
    target="${DESTDIR:-}${f#"$scratch"}"
    if [ -e "$target" ] || [ -L "$target" ]; then rm -f "$target"; removed=$((removed + 1)); fi
done < <(find "$scratch" -type f -o -type l)

for d in lib/orvel lib/lv2/Orvel.lv2 lib/vst3/Orvel.vst3/Contents/x86_64-linux lib/vst3/Orvel.vst3/Contents/Resources \
         lib/vst3/Orvel.vst3/Contents lib/vst3/Orvel.vst3 share/doc/orvel; do
    rmdir "${DESTDIR:-}$prefix/$d" 2>/dev/null || true
done
echo "uninstall: removed $removed files from ${DESTDIR:-}$prefix"
