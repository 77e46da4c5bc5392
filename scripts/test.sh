#!/usr/bin/env bash
# Installs what is missing, builds with compiler warnings as errors, builds the libFuzzer targets
# (so that they cannot rot; scripts/fuzz.sh runs them) and runs the whole test suite headless.
#   bash scripts/test.sh [--sanitize] [ctest arguments...]
# --sanitize builds the program and the suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitize/ (or $KORAVEX_SANITIZE_BUILD_DIR) and runs the whole suite there; any report
# of either fails the test that caused it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=1
    shift
fi
"$root/scripts/install-deps.sh"
if [ "$sanitize" = 1 ]; then
    export KORAVEX_BUILD_DIR=${KORAVEX_SANITIZE_BUILD_DIR:-$root/build-sanitize}
    "$root/scripts/build.sh" -DKORAVEX_WERROR=ON -DKORAVEX_SANITIZE=ON
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
    "$root/scripts/build.sh" -DKORAVEX_WERROR=ON
    "$root/scripts/fuzz.sh" --build-only
fi
build=${KORAVEX_BUILD_DIR:-$root/build}
cd "$build"
# The storage tests run a second time against a throw-away PostgreSQL server of their own,
# stopped and removed afterwards whatever the outcome.
if [ -z "${KORAVEX_TEST_POSTGRESQL:-}" ]; then
    pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/koravex-pg.XXXXXX")
    trap '"$root/scripts/test-postgresql.sh" stop "$pg_dir"' EXIT
    KORAVEX_TEST_POSTGRESQL=$("$root/scripts/test-postgresql.sh" start "$pg_dir")
    export KORAVEX_TEST_POSTGRESQL KORAVEX_TEST_POSTGRESQL_DIR=$pg_dir
fi
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"
