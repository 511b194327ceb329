#!/usr/bin/env bash
# Runs every fuzz target for a bounded time and fails on any finding.
# usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$build/seeds"
python3 "$root/fuzz/make_seeds.py" "$root/examples" "$build/seeds" || exit 1

failed=0
for target in fuzz_numbers fuzz_text_reader fuzz_check_run fuzz_exp fuzz_shortest_real fuzz_saved_lines fuzz_api; do
  binary=$build/bin/$target
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  log=$build/$target.log
  mkdir -p "$corpus" "$findings"

  # Earlier findings, kept in the tree, must stay fixed.
  regressions=$root/fuzz/regressions/$target
  if compgen -G "$regressions/*" > /dev/null; then
    if ! "$binary" "$regressions"/* > "$build/$target-regressions.log" 2>&1; then
      echo "$target: an earlier finding is back, see $build/$target-regressions.log"
      failed=1
      continue
    fi
  fi

  dict=()
  [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
  "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$findings/" "$corpus" "$build/seeds/$target" > "$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $status -ne 0 ] || compgen -G "$findings/*" > /dev/null; then
    echo "$target: FINDING after ${runs:-?} executions (exit status $status), see $log and $findings/"
    grep -m1 -A12 -E '^(FINDING|==[0-9]+==ERROR)|runtime error' "$log"
    failed=1
  else
    echo "$target: ${runs:-?} executions in ${seconds} s, no finding"
  fi
done
exit $failed
