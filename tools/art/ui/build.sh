#!/usr/bin/env bash
# Regenerates every UI art PNG from the generator sources in this folder.
# Usage: tools/art/ui/build.sh [name-filter]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"

need=()
command -v rsvg-convert >/dev/null 2>&1 || need+=(librsvg2-bin)
command -v python3 >/dev/null 2>&1 || need+=(python3)
fc-list 2>/dev/null | grep -q "Noto Sans CJK" || need+=(fonts-noto-cjk)
if ((${#need[@]})); then
    sudo_=""
    [ "$(id -u)" -ne 0 ] && sudo_="sudo"
    $sudo_ apt-get update -qq
    $sudo_ apt-get install -y -qq "${need[@]}"
fi

python3 "$here/gen.py" "${1:-}" | while read -r svg; do
    rel="${svg#"$here/src/"}"
    png="$repo/assets/${rel%.svg}.png"
    mkdir -p "$(dirname "$png")"
    rsvg-convert "$svg" -o "$png"
    echo "$png"
done
