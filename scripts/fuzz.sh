#!/usr/bin/env bash
# Builds the libFuzzer targets (every fuzz/<name>_fuzzer.cpp becomes fuzz_<name>) and runs each
# for a bounded time on its seeds: fuzz/corpus/<name>/ as committed and, for the targets that
# have a seed program, what the app's own writer made in <build>/fuzz/seeds/<name>/. New inputs
# and any crash go to <build>/fuzz-work/<name>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [name...]   (default: every target)
#   QINGLUAN_FUZZ_BUILD=dir  build folder (default build-fuzz)
#   QINGLUAN_FUZZ_JOBS=n     targets run at once (default: the cores, at most 6)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build="${QINGLUAN_FUZZ_BUILD:-build-fuzz}"
jobs="${QINGLUAN_FUZZ_JOBS:-$(($(nproc) < 6 ? $(nproc) : 6))}"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in fuzz/*_fuzzer.cpp; do
    n="${f#fuzz/}"
    targets+=("${n%_fuzzer.cpp}")
  done
fi

scripts/deps.sh fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzzers  # CMAKE_BUILD_PARALLEL_LEVEL=n for fewer jobs

run() {
  local t="$1" work="$build/fuzz-work/$1" args=()
  mkdir -p "$work/corpus" "$work/artifacts"
  [[ -f "fuzz/$t.dict" ]] && args+=(-dict="fuzz/$t.dict")
  # The first corpus folder receives what the fuzzer finds; the seeds stay as they are.
  for seeds in "fuzz/corpus/$t" "$build/fuzz/seeds/$t"; do
    [[ -d "$seeds" ]] && args+=("$seeds")
  done
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "${args[@]}" >"$work/log.txt" 2>&1
}

declare -A pid_of
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run "$t" &
  pid_of[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  if wait "${pid_of[$t]}"; then result=ok; else result=FAILED; status=1; fi
  log="$build/fuzz-work/$t/log.txt"
  runs="$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')"
  cov="$(grep -oE 'DONE +cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | sed -E 's/DONE +//' || true)"
  echo "fuzz_$t: $result, $runs executions in ${seconds}s, ${cov:-cov: ?}," \
    "$(find "$build/fuzz-work/$t/corpus" -type f | wc -l) inputs found so far"
  if [[ "$result" == FAILED ]]; then
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" || tail -20 "$log"
  fi
done
exit "$status"
