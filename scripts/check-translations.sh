#!/usr/bin/env bash
# Fails when a visible text of the program has no finished Chinese translation.
# All catalogues resources/translations/*_zh_CN.ts are merged into a scratch copy, lupdate adds
# every text of the sources to it, and any text left unfinished is reported.
set -euo pipefail
lupdate=${1:-lupdate}
root=${2:-$(cd "$(dirname "$0")/.." && pwd)}
lconvert=$(dirname "$(command -v "$lupdate")")/lconvert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
merged="$tmp/all_zh_CN.ts"
shopt -s nullglob
catalogues=("$root"/resources/translations/*_zh_CN.ts)
if [ ${#catalogues[@]} -gt 0 ]; then
    "$lconvert" -i "${catalogues[@]}" -o "$merged"
fi
"$lupdate" -silent -no-obsolete -locations none \
    "$root/app" "$root/store" "$root/records" "$root/editors" "$root/device" "$root/reports" "$root/main.cpp" \
    -target-language zh_CN -ts "$merged" >/dev/null
n=$(grep -c 'type="unfinished"' "$merged" || true)
if [ "$n" != 0 ]; then
    echo "$n text(s) without a Chinese translation:"
    python3 - "$merged" <<'PY'
import sys, xml.etree.ElementTree as ET
for ctx in ET.parse(sys.argv[1]).getroot().iter("context"):
    for m in ctx.iter("message"):
        t = m.find("translation")
        if t is not None and t.get("type") == "unfinished":
            print(f"  {ctx.findtext('name')}: {m.findtext('source')!r}")
PY
    exit 1
fi
echo "all texts translated"
