#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks what it holds and what it
# declares. Usage: scripts/check-package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="$build/package"
rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$PWD/package") >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  exit 1
fi
deb="$(ls "$out"/qingluan_*.deb)"

fail() { echo "check-package: $*" >&2; exit 1; }
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
app_id="io.github.qingluan.Qingluan"
for f in ./usr/bin/qingluan \
         ./usr/share/qingluan/assets/data/operators.json \
         "./usr/share/applications/$app_id.desktop" \
         "./usr/share/metainfo/$app_id.metainfo.xml" \
         "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  grep -qxF "$f" <<<"$contents" || fail "$f missing from $deb"
done
for size in 16 32 48 64 128 256 512; do
  f="./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  grep -qxF "$f" <<<"$contents" || fail "$f missing from $deb"
done
# Nothing of the build machine inside.
if grep -E '^\./(build|work|home|tmp)/' <<<"$contents"; then fail "build paths in $deb"; fi

depends="$(dpkg-deb -f "$deb" Depends)"
for d in libqt6widgets6 libqt6multimedia6 libqt6dbus6 libmpg123-0 libwebrtc-audio-processing1 libc6 \
         fonts-noto-cjk qt6-translations-l10n libqt6svg6; do
  grep -qE "(^|, )$d( |,|$)" <<<"$depends" || fail "Depends lacks $d: $depends"
done
# Sound goes through libmpg123 and Qt's audio sink: no GStreamer plugin is needed.
if grep -q gstreamer <<<"$depends"; then fail "Depends names GStreamer: $depends"; fi
recommends="$(dpkg-deb -f "$deb" Recommends)"
for d in fonts-noto-color-emoji qt6-xdgdesktopportal-platformtheme; do
  grep -qE "(^|, )$d( |,|$)" <<<"$recommends" || fail "Recommends lacks $d: $recommends"
done
size_kib=$(( $(stat -c %s "$deb") / 1024 ))
echo "check-package: $(basename "$deb") ${size_kib} KiB, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "check-package: Depends: $depends"
