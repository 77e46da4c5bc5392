#!/usr/bin/env bash
# Configures and builds into build/ (or $KORAVEX_BUILD_DIR). Arguments are CMake options for the
# configuration (e.g. -DKORAVEX_WERROR=ON); they are applied to an existing build folder too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORAVEX_BUILD_DIR:-$root/build}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=${KORAVEX_BUILD_TYPE:-RelWithDebInfo} "$@"
elif [ $# -gt 0 ]; then
    cmake -S "$root" -B "$build" "$@"
fi
cmake --build "$build" --parallel "$(nproc)"
