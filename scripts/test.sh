#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

# The tree stays formatted as the repository's .clang-format says.
scripts/check-format.sh
# Folders include only lower layers; screens write no table themselves.
scripts/check-layers.sh

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

# Tools the tests start themselves (the conformance validator) are installed into the build tree.
for setup in scripts/setup-*.sh; do
  [[ -x "$setup" ]] && "$setup"
done

# An audio device for the playback tests: a PulseAudio null sink, ended when the tests end.
PA_PID=""
cleanup() { [[ -n "$PA_PID" ]] && kill "$PA_PID" 2>/dev/null || true; }
trap cleanup EXIT
if command -v pulseaudio >/dev/null 2>&1 && ! pactl info >/dev/null 2>&1; then
  pulseaudio --daemonize=no --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=ci_null" --load=module-native-protocol-unix \
    >"$XDG_RUNTIME_DIR/pulse.log" 2>&1 </dev/null &
  PA_PID=$!
  for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  # Qt lists no monitor among the inputs: the sink's monitor as a source of its own is the
  # microphone that the device choice in the settings finds.
  pactl load-module module-remap-source master=ci_null.monitor source_name=ci_mic \
    source_properties=device.description=CI_Microphone >/dev/null 2>&1 || true
fi
# With a sound server up, the playback tests must find a device rather than skip.
if pactl info >/dev/null 2>&1; then export QINGLUAN_REQUIRE_AUDIO=1; fi
# The microphone tests record what is played into the null sink: Qt lists no monitor sources, so
# the monitor is offered again as a plain source.
if pactl info >/dev/null 2>&1 && ! pactl list short sources | grep -q $'\tci_mic\t'; then
  pactl list short sinks | grep -q $'\tci_null\t' || pactl load-module module-null-sink sink_name=ci_null >/dev/null
  pactl load-module module-remap-source master=ci_null.monitor source_name=ci_mic >/dev/null
fi

jobs="$(nproc)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The Debian package: what it holds and the dependencies it declares.
scripts/check-package.sh build

# The core and its services once more under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The libFuzzer targets, built with clang against the app's own libraries, each run a few seconds
# on its seeds: a target that no longer links or crashes at once fails here.
scripts/fuzz.sh 5
