#!/usr/bin/env bash
# Installs espeak-ng and lame with apt when they are missing.
set -euo pipefail
need=()
command -v espeak-ng >/dev/null 2>&1 || need+=(espeak-ng)
command -v lame >/dev/null 2>&1 || need+=(lame)
((${#need[@]})) || exit 0
SUDO=()
[[ "$(id -u)" != 0 ]] && SUDO=(sudo)
"${SUDO[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${need[@]}"
