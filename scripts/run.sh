#!/usr/bin/env bash
# Installs what is missing, builds, provisions the data folder (never overwriting data.db or
# settings.ini) and starts the program. Arguments are passed on, e.g. --simulated-meter.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${KORAVEX_BUILD_DIR:-$root/build}
"$build/koravex" --provision
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
No display found (DISPLAY is not set). The program is built and its data folder is ready.
Start it from a graphical session with:   build/koravex --simulated-meter
or on a headless machine under a virtual display:
    xvfb-run -a -s "-screen 0 1600x1000x24" build/koravex --simulated-meter
MSG
    exit 1
fi
exec "$build/koravex" "$@"
