#!/bin/sh
# Runs the benchmarks that state budgets with --check (five repetitions each, medians and worst
# runs printed); exits non-zero when any budget is missed. Not part of the test suite: run it on
# a quiet machine after a Release build, e.g.  taskset -c 2-5 scripts/bench-check.sh
set -u
build="${1:-build}"
status=0
for b in store_bench chat_bench memory_bench feed_bench ui_bench startup_bench; do
    exe="$build/bench/$b"
    [ -x "$exe" ] || { echo "missing $exe"; status=1; continue; }
    echo "== $b"
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$exe" --check || status=1
done
exit $status
