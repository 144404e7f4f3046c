#!/usr/bin/env bash
# Installs the Debian packages the project needs, and nothing when all are present.
# Usage: scripts/deps.sh [run|test|fuzz]   (the set grows with what the caller does)
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

what="${1:-run}"

PKGS=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev
  nlohmann-json3-dev libmpg123-dev libwebrtc-audio-processing-dev
  libarchive-dev libssl-dev zlib1g-dev libsqlite3-dev
  libsodium-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ca-certificates fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji
  qt6-translations-l10n qt6-xdgdesktopportal-platformtheme
)
if [[ "$what" == test || "$what" == fuzz ]]; then
  PKGS+=(pulseaudio pulseaudio-utils xauth clang-format)
  # The install test validates the desktop entry and the AppStream metadata; the package check
  # computes the .deb's library dependencies; the notices are delivered over a private bus.
  PKGS+=(desktop-file-utils appstream dpkg-dev file dbus-daemon)
  # The conformance test runs an npm package; a machine that already has a Node.js of its own
  # (not Debian's) keeps it, since Debian's npm conflicts with such installs.
  command -v npm >/dev/null 2>&1 || PKGS+=(nodejs npm)
  # The remote backups are tested against real WebDAV servers, a self-signed HTTPS server, and
  # the hand decryption script of docs/remote-backup.md.
  PKGS+=(apache2 rclone openssl python3-nacl)
  # Generated speech for the microphone tests.
  PKGS+=(espeak-ng sox)
fi
# The test script builds and runs the libFuzzer targets as well.
if [[ "$what" == test || "$what" == fuzz ]]; then
  PKGS+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

SUDO=()
if [[ "$(id -u)" != 0 ]]; then SUDO=(sudo); fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
