#!/usr/bin/env bash
# Makes the MP3 fixtures of the voice tests and benchmark in tests/voice/fixtures/:
#   reply_10s.mp3  a spoken reply padded to exactly 10 s, in the format the speech service
#                  returns (32 kHz, 128 kbit/s, mono);
#   short_1s.mp3   about one second of speech in the same format, for playback tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=tests/voice/fixtures
mkdir -p "$dir"
tools/voice/ensure_tools.sh
voice="$(tools/voice/mandarin_voice.sh)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

espeak-ng -v "$voice+f3" -s 155 -p 60 -w "$tmp/reply.wav" \
  "欢迎回来，搭档。今天辛苦了，先坐下来歇一会儿吧，我去给你泡茶。"
espeak-ng -v "$voice+f3" -s 155 -p 60 -w "$tmp/short.wav" "好的，搭档。"

# Pad with silence (or cut) to an exact length, so the fixture's duration is known.
python3 - "$tmp/reply.wav" "$tmp/reply10.wav" 10.0 <<'PY'
import sys, wave
src, dst, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
with wave.open(src) as w:
    params = w.getparams()
    frames = w.readframes(w.getnframes())
want = int(round(seconds * params.framerate)) * params.sampwidth * params.nchannels
frames = frames[:want] + b"\0" * max(0, want - len(frames))
with wave.open(dst, "wb") as w:
    w.setparams(params)
    w.writeframes(frames)
PY

lame --quiet -m m --resample 32 -b 128 "$tmp/reply10.wav" "$dir/reply_10s.mp3"
lame --quiet -m m --resample 32 -b 128 "$tmp/short.wav" "$dir/short_1s.mp3"
ls -l "$dir"
