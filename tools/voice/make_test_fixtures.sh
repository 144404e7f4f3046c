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

# Two spoken turns with known silences around them, at 16 kHz as a microphone records: the
# turn boundaries go beside it as JSON for the voice-activity tests.
espeak-ng -v "$voice+f2" -s 150 -w "$tmp/turn1.wav" "你好，薇琳。"
espeak-ng -v "$voice+f2" -s 150 -w "$tmp/turn2.wav" "今天我们去看星图吧。"
python3 - "$tmp/turn1.wav" "$tmp/turn2.wav" "$dir/two_turns_16k.wav" "$dir/two_turns_16k.json" <<'PY'
import array, json, random, sys, wave
def load(path):
    with wave.open(path) as w:
        rate, data = w.getframerate(), array.array("h", w.readframes(w.getnframes()))
    # espeak speaks at 22.05 kHz: down to 16 kHz by picking the nearest sample.
    out = array.array("h", (data[int(i * rate / 16000)] for i in range(int(len(data) * 16000 / rate))))
    # Its own leading and trailing quiet is cut, so the boundaries below are the speech's own.
    loud = [i for i, s in enumerate(out) if abs(s) > 600]
    return out[loud[0]:loud[-1] + 1]
random.seed(7)
def quiet(seconds):  # a quiet room: faint noise, about -60 dBFS
    return array.array("h", (random.randint(-30, 30) for _ in range(int(seconds * 16000))))
one, two = load(sys.argv[1]), load(sys.argv[2])
parts, turns, t = [], [], 0.0
for gap, speech in ((0.6, one), (1.5, two)):
    parts.append(quiet(gap)); t += gap
    turns.append({"start": round(t, 3), "end": round(t + len(speech) / 16000, 3)})
    parts.append(speech); t += len(speech) / 16000
parts.append(quiet(1.2))
with wave.open(sys.argv[3], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
    for p in parts: w.writeframes(p.tobytes())
json.dump({"turns": turns}, open(sys.argv[4], "w"))
PY

lame --quiet -m m --resample 32 -b 128 "$tmp/reply10.wav" "$dir/reply_10s.mp3"
lame --quiet -m m --resample 32 -b 128 "$tmp/short.wav" "$dir/short_1s.mp3"
ls -l "$dir"
