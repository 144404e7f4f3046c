#!/usr/bin/env bash
# Prints the espeak-ng Mandarin voice to use: the pinyin-reading one where this espeak-ng has it.
set -euo pipefail
if espeak-ng --voices=cmn 2>/dev/null | grep -q 'cmn-Latn-pinyin'; then
  echo cmn-latn-pinyin
else
  echo cmn
fi
