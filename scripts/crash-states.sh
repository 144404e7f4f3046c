#!/usr/bin/env bash
# Records a longer scripted session of the app under the file-system recorder, builds the disk
# states a power cut could leave after its calls and starts the app on each, checking that it
# starts, that its tables parse or are kept aside, that no message it had announced as stored is
# lost and that no temporary file is left (the test suite does a few hundred states).
# Usage: scripts/crash-states.sh [states, default 20000] [seed, default random]
#   QINGLUAN_CRASH_ROUNDS (default 3) rounds of chats and new days in the session;
#   QINGLUAN_CRASH_JOBS (default 4) states checked at once;
#   QINGLUAN_CRASH_KEEP=<dir> keeps the minimal state of each failure there.
set -euo pipefail
cd "$(dirname "$0")/.."
states=${1:-20000}
seed=${2:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
[[ -d build ]] || cmake --preset ci
cmake --build build --target durability_tests crash_session crash_recorder -j 4
QINGLUAN_CRASH_STATES=$states QINGLUAN_CRASH_SEED=$seed \
  QINGLUAN_CRASH_ROUNDS=${QINGLUAN_CRASH_ROUNDS:-3} QINGLUAN_CRASH_JOBS=${QINGLUAN_CRASH_JOBS:-4} \
  QINGLUAN_SOURCE_DIR="$PWD" build/tests/durability/durability_tests \
  --gtest_filter='CrashStates.EveryStateOfARecordedSession*'
