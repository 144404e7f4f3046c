#!/usr/bin/env bash
# The randomized two-machine sync sessions at length: thousands of steps (CI runs a few hundred),
# against each WebDAV server, for one seed or several. Both sessions run: the one with two app
# instances in one process, and the one with two processes killed with SIGKILL at random moments.
#   scripts/sync-random.sh [steps] [first seed] [seeds]
set -euo pipefail
cd "$(dirname "$0")/.."
steps="${1:-3000}"
first="${2:-1}"
count="${3:-1}"
cmake --build --preset ci --target sync_tests sync_kill_tests sync_machine >/dev/null
export QINGLUAN_SOURCE_DIR="$PWD"
for ((seed = first; seed < first + count; seed++)); do
  echo "seed $seed, $steps steps"
  QINGLUAN_SYNC_STEPS="$steps" QINGLUAN_SYNC_SEED="$seed" \
    build/tests/sync/sync_tests --gtest_filter='*RandomSessions*'
  QINGLUAN_SYNC_KILL_STEPS="$steps" QINGLUAN_SYNC_SEED="$seed" \
    build/tests/sync/sync_kill_tests
done
