#!/usr/bin/env bash
# Builds the libFuzzer targets (reply parsing, character cards) and runs each for a bounded time, all at once,
# on its seed corpus (fuzz/corpus/<target>/). New inputs and any crash go to the build folder.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
#   QINGLUAN_FUZZ_BUILD=dir  build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${QINGLUAN_FUZZ_BUILD:-build-fuzz}"
targets=(private_response group_response reply_text card_reader)

scripts/deps.sh fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

pids=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  dict=fuzz/reply.dict
  [[ -f "fuzz/${t%_reader}.dict" ]] && dict="fuzz/${t%_reader}.dict"
  # The first corpus folder receives what the fuzzer finds; the seeds stay as committed.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -dict="$dict" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "fuzz/corpus/$t" >"$work/log.txt" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  work="$build/fuzz-work/$t"
  runs="$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$work/log.txt" | grep -oE '[0-9]+$' || echo '?')"
  echo "fuzz_$t: $result, $runs executions in ${seconds}s, corpus $(ls "$work/corpus" | wc -l) inputs"
  if [[ "$result" == FAILED ]]; then
    grep -E 'ERROR|SUMMARY|Test unit written' "$work/log.txt" || tail -20 "$work/log.txt"
  fi
done
exit "$status"
