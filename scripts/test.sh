#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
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
