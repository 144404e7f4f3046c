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
    # The installed icon theme gets its own sizes (below), not an asset.
    [[ "$rel" == packaging/* ]] && continue
    png="$repo/assets/${rel%.svg}.png"
    mkdir -p "$(dirname "$png")"
    rsvg-convert "$svg" -o "$png"
    echo "$png"
done

# The app icon for the desktop's icon theme: the small drawing up to 32 px, where the feather's
# barbs would blur, the full one above, and the full one as the scalable icon.
if [[ -z "${1:-}" || "app_icon" == *"${1}"* ]]; then
    out="$repo/packaging/icons"
    mkdir -p "$out"
    for size in 16 24 32; do
        rsvg-convert -w "$size" -h "$size" "$here/src/packaging/app_icon_small.svg" -o "$out/app_icon_$size.png"
        echo "$out/app_icon_$size.png"
    done
    for size in 48 64 128 256 512; do
        rsvg-convert -w "$size" -h "$size" "$here/src/icons/app_icon.svg" -o "$out/app_icon_$size.png"
        echo "$out/app_icon_$size.png"
    done
    cp "$here/src/icons/app_icon.svg" "$out/app_icon.svg"
    echo "$out/app_icon.svg"
fi
