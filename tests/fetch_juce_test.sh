#!/usr/bin/env bash
# The choice of JUCE source package in scripts/fetch-juce.sh, against a fake apt on PATH:
# no network, no real apt state touched.
set -u
script="$(cd "$(dirname "$0")/.." && pwd)/scripts/fetch-juce.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir -p "$work/bin"
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
for a in "$@"; do
    case $a in
        update) exit 0 ;;
        juce=*) v=${a#juce=}; echo "$v" >>"$FAKE_LOG"; mkdir -p "juce-${v%%+*}"; touch "juce-${v%%+*}/CMakeLists.txt"
                printf 'timer at 100 Hz\n' >"juce-${v%%+*}/window.cpp"; exit 0 ;;
    esac
done
exit 0
FAKE
cat >"$work/bin/apt-cache" <<'FAKE'
#!/usr/bin/env bash
for v in $FAKE_VERSIONS; do printf 'Package: juce\nVersion: %s\n\n' "$v"; done
FAKE
chmod +x "$work/bin/apt-get" "$work/bin/apt-cache"

# Our patches: one that fits the fake tree and one that does not.
mkdir -p "$work/patches"
cat >"$work/patches/a-fits.patch" <<'PATCH'
--- a/window.cpp
+++ b/window.cpp
@@ -1 +1 @@
-timer at 100 Hz
+timer slow while idle
PATCH
cat >"$work/patches/b-stale.patch" <<'PATCH'
--- a/window.cpp
+++ b/window.cpp
@@ -1 +1 @@
-some other line
+whatever
PATCH
export ORVEL_JUCE_PATCHES="$work/patches"

# check <name> <archive: yes|no> <offered versions> <expected status> <expected version or ->
check() {
    local name=$1 archive=$2 versions=$3 status=$4 expected=$5 case_dir="$work/$1"
    mkdir -p "$case_dir/etc/sources.list.d" "$case_dir/deps"
    [ "$archive" = yes ] && echo "deb http://archive.invalid/debian bookworm main" >"$case_dir/etc/sources.list"
    local out rc got
    out=$(cd "$case_dir" && PATH="$work/bin:$PATH" FAKE_VERSIONS="$versions" FAKE_LOG="$case_dir/log" \
          ORVEL_DEPS_DIR="$case_dir/deps" ORVEL_APT_ETC="$case_dir/etc" bash "$script" 2>&1)
    rc=$?
    got=$(cat "$case_dir/deps/juce/.orvel-juce-version" 2>/dev/null || echo -)
    if [ "$rc" != "$status" ] || [ "$got" != "$expected" ]; then
        echo "FAIL $name: status $rc (expected $status), version $got (expected $expected): $out"
        failures=$((failures + 1))
    else
        echo "ok   $name: $(tail -n 1 <<<"$out")"
    fi
}

check pinned-offered   yes "8.0.8+ds-1 8.0.6+ds-2"               0 "8.0.6+ds-2"
check pinned-gone      yes "7.0.12+ds-1 8.0.7+ds-1 8.0.10+ds-1"  0 "8.0.10+ds-1"
check only-juce-7      yes "7.0.12+ds-1"                         1 "-"
check nothing-offered  yes ""                                    1 "-"
check no-archive       no  "8.0.6+ds-2"                          0 "-"

# A tree fetched before is kept: apt is not asked again.
check keep yes "8.0.6+ds-2" 0 "8.0.6+ds-2" >/dev/null
: >"$work/keep/log"
check keep yes "8.0.9+ds-1" 0 "8.0.6+ds-2"
[ -s "$work/keep/log" ] && { echo "FAIL keep: apt was asked again"; failures=$((failures + 1)); }

# The fitting patch applied once, on the first fetch, and recorded; the stale one left out.
if [ "$(cat "$work/keep/deps/juce/window.cpp")" != "timer slow while idle" ] \
   || [ "$(cat "$work/keep/deps/juce/.orvel-juce-patches")" != "a-fits.patch $(sha256sum <"$work/patches/a-fits.patch" | cut -d' ' -f1)" ]; then
    echo "FAIL patches: $(cat "$work/keep/deps/juce/window.cpp"); recorded: $(cat "$work/keep/deps/juce/.orvel-juce-patches")"
    failures=$((failures + 1))
else
    echo "ok   patches: applied once, the stale one left out"
fi

# A tree fetched before the patches existed gets them on the next run.
rm "$work/keep/deps/juce/.orvel-juce-patches"
printf 'timer at 100 Hz\n' >"$work/keep/deps/juce/window.cpp"
check keep yes "8.0.6+ds-2" 0 "8.0.6+ds-2" >/dev/null
grep -qx "timer slow while idle" "$work/keep/deps/juce/window.cpp" || { echo "FAIL patches on a kept tree"; failures=$((failures + 1)); }

# A patch changed since it was applied is not applied over its old self; the warning says how
# to start afresh.
printf '# changed\n' >>"$work/patches/a-fits.patch"
out=$(cd "$work/keep" && PATH="$work/bin:$PATH" FAKE_VERSIONS="8.0.6+ds-2" FAKE_LOG="$work/keep/log" \
      ORVEL_DEPS_DIR="$work/keep/deps" ORVEL_APT_ETC="$work/keep/etc" bash "$script" 2>&1)
if [ $? -ne 0 ] || ! grep -q "a-fits.patch changed since it was applied; remove" <<<"$out" \
   || [ "$(cat "$work/keep/deps/juce/window.cpp")" != "timer slow while idle" ]; then
    echo "FAIL changed patch: $out"
    failures=$((failures + 1))
else
    echo "ok   changed patch: warned, the tree left as it is"
fi

# The message for a machine without a Debian archive says what happens instead.
grep -q "FetchContent\|download" < <(cd "$work" && PATH="$work/bin:$PATH" ORVEL_DEPS_DIR="$work/none/deps" \
    ORVEL_APT_ETC="$work/none/etc" bash "$script" 2>&1) || { echo "FAIL no-archive message"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "fetch-juce: PASS" || { echo "fetch-juce: $failures failure(s)"; exit 1; }
