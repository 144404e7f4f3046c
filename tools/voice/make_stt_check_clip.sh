#!/usr/bin/env bash
# Makes the short clip that 测试连接 of speech recognition sends, assets/audio/stt_check.wav:
# one Mandarin sentence of about two seconds at 16 kHz mono, 16-bit, as a microphone records,
# small enough to cost the user next to nothing per test.
# Usage: tools/voice/make_stt_check_clip.sh [output.wav]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-assets/audio/stt_check.wav}"
tools/voice/ensure_tools.sh
voice="$(tools/voice/mandarin_voice.sh)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
espeak-ng -v "$voice+f2" -s 150 -w "$tmp/clip.wav" "你好，青鸾。"
python3 - "$tmp/clip.wav" "$out" <<'PY'
import array, sys, wave
with wave.open(sys.argv[1]) as w:
    rate, data = w.getframerate(), array.array("h", w.readframes(w.getnframes()))
# espeak speaks at 22.05 kHz: down to 16 kHz by picking the nearest sample.
out = array.array("h", (data[int(i * rate / 16000)] for i in range(int(len(data) * 16000 / rate))))
with wave.open(sys.argv[2], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(16000)
    w.writeframes(out.tobytes())
PY
echo "wrote $out ($(stat -c %s "$out") bytes)"
