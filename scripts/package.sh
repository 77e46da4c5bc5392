#!/usr/bin/env bash
# Builds the Debian package koravex_<version>-1_<arch>.deb from a Release build in build-package/
# (or $KORAVEX_PACKAGE_DIR) and checks it. Install it with:  sudo apt install ./koravex_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${KORAVEX_PACKAGE_DIR:-$root/build-package}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --parallel "$(nproc)" --target koravex koravex_packaging_files
"$root/scripts/check-package.sh" "$build"
