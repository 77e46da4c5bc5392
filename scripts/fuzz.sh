#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ (or $KORAVEX_FUZZ_BUILD_DIR) and runs each
# for the given number of seconds (default 60). New inputs go to build-fuzz/corpus/<target>/, the
# seeds in fuzz/corpus/<target>/ are only read; a finding is written to build-fuzz/findings/ and
# ends the run with an error. --runs N runs each target for N executions instead of a time.
# --build-only builds the targets and runs nothing (what CI does).
#   bash scripts/fuzz.sh [seconds|--runs N|--build-only] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORAVEX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=60
runs=
build_only=0
if [ $# -gt 0 ]; then
    case "$1" in
        --build-only) build_only=1; shift ;;
        --runs) runs=${2:?--runs needs a number}; shift 2 ;;
        ''|*[!0-9]*) ;;
        *) seconds=$1; shift ;;
    esac
fi
"$root/scripts/install-deps.sh"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORAVEX_FUZZ=ON
fi
cmake --build "$build" --target fuzz_targets --parallel "$(nproc)"
[ "$build_only" = 1 ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi
mkdir -p "$build/findings"
status=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    # Leaks are looked for by the sanitizer run of the test suite. During fuzzing, LeakSanitizer
    # would scan the whole heap after every input that grew one of Qt's caches (settings files,
    # codecs, fonts), which made the Qt-heavy targets a hundred times slower.
    options=(-print_final_stats=1 -detect_leaks=0 -artifact_prefix="$build/findings/$target-")
    if [ -n "$runs" ]; then
        options+=(-runs="$runs")
    else
        options+=(-max_total_time="$seconds")
    fi
    case "$target" in
        fuzz_frame|fuzz_engine) dict="$root/fuzz/dict/frame.dict" ;;
        *) dict="$root/fuzz/dict/${target#fuzz_}.dict" ;;
    esac
    # Longer inputs than a few reports, records or texts only slow the search down.
    case "$target" in
        fuzz_frame) options+=(-max_len=80) ;;
        fuzz_engine) options+=(-max_len=600) ;;
        fuzz_record) options+=(-max_len=200) ;;
        fuzz_metertext|fuzz_filter) options+=(-max_len=256) ;;
        fuzz_csvfield) options+=(-max_len=512) ;;
        fuzz_digestfile) options+=(-max_len=300) ;;
    esac
    [ -f "$dict" ] && options+=(-dict="$dict")
    if [ -n "$runs" ]; then echo "== $target, $runs runs"; else echo "== $target, $seconds s"; fi
    started=$SECONDS
    log="$build/$target.log"
    if ! QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0 \
        "$build/fuzz/$target" "${options[@]}" "$corpus" "$root/fuzz/corpus/$target" \
        >"$log" 2>&1; then
        status=1
        echo "FINDING in $target (see $log and $build/findings/)"
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed "s/^/$target /" || true
    echo "$target took $((SECONDS - started)) s"
done
exit $status
