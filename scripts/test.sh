#!/usr/bin/env bash
# Installs what is missing, builds with compiler warnings as errors, and runs the whole test suite
# headless. Further arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DKORAVEX_WERROR=ON
build=${KORAVEX_BUILD_DIR:-$root/build}
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"
