#!/usr/bin/env bash
# Pictures of every page in Chinese and in English, taken under Xvfb with the simulated meter after a
# synchronisation and with a report shown; written to docs/screenshots/<page>-<cn|en>.png, with the first
# page of each kind of PDF as pdf-<kind>-<cn|en>.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${KORAVEX_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
cmake --build "$build" --target koravex_screenshots --parallel "$(nproc)" >/dev/null
out="$root/docs/screenshots"
mkdir -p "$out"
for lang in cn en; do
    data=$(mktemp -d)
    KORAVEX_DATA_DIR="$data" "$build/koravex" --provision >/dev/null
    printf '[General]\nlanguage=%s\n' "$lang" > "$data/settings.ini"
    KORAVEX_DATA_DIR="$data" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/screenshots/koravex_screenshots" "$out" "$lang"
    rm -rf "$data"
done
