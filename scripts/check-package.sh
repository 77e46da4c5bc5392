#!/usr/bin/env bash
# Makes the Debian package from a configured and built build folder and checks it: the files a
# desktop installation needs are in it, its dependencies were found, the AppStream data and the
# desktop entry are valid, and lintian reports no errors. Prints the package's path last.
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out="$build/package"
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/koravex_*.deb)

dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
missing=0
for f in ./usr/bin/koravex ./usr/bin/koravex-launcher \
         ./usr/lib/udev/rules.d/70-koravex-meter.rules \
         ./usr/share/applications/koravex.desktop \
         ./usr/share/metainfo/com.koravex.DataManager.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/koravex.svg \
         ./usr/share/icons/hicolor/16x16/apps/koravex.png \
         ./usr/share/icons/hicolor/48x48/apps/koravex.png \
         ./usr/share/icons/hicolor/256x256/apps/koravex.png \
         ./usr/share/man/man1/koravex.1.gz \
         ./usr/share/doc/koravex/copyright ./usr/share/doc/koravex/changelog.Debian.gz; do
    if ! grep -qxF "$f" <<<"$contents"; then
        echo "missing from the package: $f" >&2
        missing=1
    fi
done
[ "$missing" = 0 ]
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libqt6widgets6 libhidapi-hidraw0 libsqlite3-0 libqt6sql6-sqlite; do
    grep -q "$lib" <<<"$depends" || { echo "dependency $lib not found: $depends" >&2; exit 1; }
done
appstreamcli validate --no-net "$root/packaging/com.koravex.DataManager.metainfo.xml"
desktop-file-validate "$root/packaging/koravex.desktop"
man --warnings -l -Tutf8 "$root/packaging/koravex.1" >/dev/null
# Errors fail the check; warnings and notes are printed for whoever packages next.
lintian --tag-display-limit 0 --fail-on error "$deb"
echo "$deb"
