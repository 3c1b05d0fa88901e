#!/usr/bin/env bash
# Builds the fuzz targets with clang (once; tests/fuzz is a project of its own) and runs each for
# a bounded time over a copy of the seed corpus. Fails on any crash, sanitizer report or hang.
#
#   run_fuzz.sh <build folder> <JUCE tree> [seconds per target, default 60]
set -u
build=$1
juce=$2
seconds=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "fuzz: FAIL: $*" >&2; exit 1; }
command -v clang++ >/dev/null || fail "clang++ is not installed"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVEL_JUCE_DIR="$juce" >"$build.log" 2>&1 \
        || { tail -n 20 "$build.log" >&2; fail "cannot configure the fuzz targets"; }
fi
cmake --build "$build" >"$build.log" 2>&1 || { tail -n 30 "$build.log" >&2; fail "cannot build the fuzz targets"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1

for target in render_file state_restore merge_report; do
    corpus=${target%%_*}
    [ "$target" = state_restore ] && corpus=state
    mkdir -p "$work/$target" "$work/$target-findings"
    cp "$here/corpus/$corpus"/* "$work/$target/"
    echo "fuzz: $target for $seconds s"
    (cd "$work/$target-findings" && "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -max_len=65536 -print_final_stats=1 "$work/$target" >"$work/$target.log" 2>&1)
    status=$?
    grep -E "^stat::number_of_executed_units|^stat::new_units_added|cov:" "$work/$target.log" | tail -n 3
    if [ $status -ne 0 ]; then
        tail -n 40 "$work/$target.log" >&2
        ls "$work/$target-findings" >&2
        fail "$target found a problem (exit $status)"
    fi
done
echo "fuzz: PASS"
