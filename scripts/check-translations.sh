#!/usr/bin/env bash
# Fails when a visible text of the program has no finished Chinese translation.
# Each source folder has its catalogue resources/translations/<folder>_zh_CN.ts; lupdate is run
# on a copy, so new texts show up as unfinished without touching the committed catalogue.
set -euo pipefail
lupdate=${1:-lupdate}
root=${2:-$(cd "$(dirname "$0")/.." && pwd)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
for dir in app store records editors device reports; do
    src="$root/$dir"
    [ -d "$src" ] || continue
    ts="$root/resources/translations/${dir}_zh_CN.ts"
    copy="$tmp/${dir}_zh_CN.ts"
    if [ -f "$ts" ]; then cp "$ts" "$copy"; fi
    extra=()
    [ "$dir" = app ] && extra=("$root/main.cpp")
    "$lupdate" -silent -no-obsolete -locations none "$src" "${extra[@]}" -ts "$copy" >/dev/null
    [ -f "$copy" ] || continue
    n=$(grep -c 'type="unfinished"' "$copy" || true)
    if [ "$n" != 0 ]; then
        echo "$dir: $n text(s) without a Chinese translation:"
        grep -B2 'type="unfinished"' "$copy" | grep '<source>' | sed 's/^ */  /'
        status=1
    fi
done
exit $status
