#!/usr/bin/env bash
# Kills a real writer of the data store many times at random moments (the test suite does a few
# dozen) and checks after each kill that every table parses, no reported message is lost and the
# next start leaves no temporary file. Usage: scripts/crash-test.sh [kills, default 500]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-500}
[[ -d build ]] || cmake --preset ci
cmake --build build --target store_tests -j 2
QINGLUAN_CRASH_ROUNDS=$rounds build/tests/store/store_tests \
  --gtest_filter='CrashInjection.*'
