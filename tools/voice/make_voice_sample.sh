#!/usr/bin/env bash
# Makes 薇琳's voice sample, assets/audio/velin_clone_audio.mp3, which the voice cloning uploads.
# MiniMax wants at least about ten seconds of clear speech; this is a warm self-introduction of
# about 14 s spoken by espeak-ng's Mandarin voice with a female variant, encoded to mono MP3.
# Usage: tools/voice/make_voice_sample.sh [output.mp3]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-assets/audio/velin_clone_audio.mp3}"

tools/voice/ensure_tools.sh

text="你好呀，搭档。我是薇琳，青鸾号的首席领航员。今天的航线已经画好了哦。\
累了的话，就来陪我喝杯蜂蜜茶吧。"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# "cmn-latn-pinyin" is the Mandarin voice that reads the dictionary's pinyin as Mandarin; plain
# "cmn" spells most characters' pinyin out in English. A female variant, a little slower and
# higher than the default, sounds the least mechanical of what espeak offers.
voice="$(tools/voice/mandarin_voice.sh)"
espeak-ng -v "$voice+f3" -s 155 -p 60 -w "$tmp/sample.wav" "$text"
mkdir -p "$(dirname "$out")"
lame --quiet -m m -b 96 -q 2 --tt "薇琳" --ta "青鸾" "$tmp/sample.wav" "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
