#!/usr/bin/env bash
# The built formats may need no library beyond what every Linux desktop has: the C and C++
# runtimes, libm and libgcc_s, the font and image libraries the framework draws with
# (freetype, fontconfig, png, jpeg, zlib) and, for the standalone, ALSA. A host skips a
# plug-in that fails to load without telling the user, so anything else fails here.
#
#   bundle_libraries_test.sh <standalone> <VST3 binary> <LV2 binary>
set -u

common="libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2 libpthread.so.0 libdl.so.2 librt.so.1
        libfreetype.so.6 libfontconfig.so.1 libpng16.so.16 libjpeg.so.62 libz.so.1"
failed=0

check() {
    local what=$1 binary=$2 allowed=$3 needed lib
    [ -f "$binary" ] || { echo "FAIL: no $what at $binary"; failed=1; return; }
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || { echo "FAIL: $what: readelf found no NEEDED entries"; failed=1; return; }
    for lib in $needed; do
        case " $(echo $allowed) " in
            *" $lib "*) ;;
            *) echo "FAIL: $what needs $lib, which a plain desktop may not have"; failed=1 ;;
        esac
    done
    echo "$what: $(echo $needed)"
}

check "standalone" "$1" "$common libasound.so.2"
check "VST3" "$2" "$common"
check "LV2" "$3" "$common"
exit $failed
