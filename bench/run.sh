#!/usr/bin/env bash
# usage: bench/run.sh BUILD_DIR
# Writes the workloads into BUILD_DIR/bench-data (once per version of the
# generator), runs the micro-benchmarks briefly, then the workloads side by
# side with the plain-Python peer checker, then beside floor, the least work
# that gives the same rows (bench/floor.py), a merge of 64 shards of W1
# beside the merge's reading of its input (bench/merge_bench.py), then
# varnolt.dask on two local workers (bench/dask_bench.py). VARNOLT_BENCH_ONLY=floor or =dask runs only
# that part; VARNOLT_FLOOR overrides where floor.cpp is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
data=$build/bench-data
# The peer lives in the shared folder beside the repository; VARNOLT_PEER overrides.
peer=${VARNOLT_PEER:-$here/../../shared/bench/peer_checker.py}
# The risk engine's numpy peer beside it; VARNOLT_PEER_RISK overrides.
peer_risk=${VARNOLT_PEER_RISK:-$here/../../shared/bench/peer_risk.py}
floor=${VARNOLT_FLOOR:-$here/../../shared/bench/floor.cpp}
only=${VARNOLT_BENCH_ONLY:-}

# A build directory configured before bench/ existed does not know its targets yet.
if [ ! -x "$build/bench/varnolt_microbench" ] && grep -q "^VARNOLT_BENCH:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "Configuring the benchmarks into $build ..."
  cmake "$build" > /dev/null
  cmake --build "$build" -j "$(nproc)"
fi

stamp=$(sha1sum "$here/generate.py" | cut -c1-40)
if [ "$(cat "$data/.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "Writing the workloads into $data ..."
  rm -rf "$data"
  python3 "$here/generate.py" "$data"
  echo "$stamp" > "$data/.stamp"
fi

# varnolt.dask beside one varnolt-check run, under Debian's python3 (which has python3-distributed).
dask_bench() {
  if [ -f "$build/python/varnolt/dask.py" ] && /usr/bin/python3 -c "import distributed" 2> /dev/null; then
    echo "== Dask"
    /usr/bin/python3 "$here/dask_bench.py" "$build" "$data" < /dev/null
  else
    echo "== Dask: varnolt.dask not built in $build, or python3-distributed missing"
  fi
}

if [ "$only" = floor ]; then
  python3 "$here/floor.py" "$build" "$data" "$floor"
  exit 0
fi
if [ "$only" = dask ]; then
  dask_bench
  exit 0
fi

if [ -x "$build/bench/varnolt_microbench" ]; then
  echo "== Micro-benchmarks"
  "$build/bench/varnolt_microbench" --benchmark_min_time=0.05
else
  echo "== Micro-benchmarks: not built in $build (VARNOLT_BENCH is $(grep -Po '(?<=^VARNOLT_BENCH:BOOL=).*' \
    "$build/CMakeCache.txt" 2>/dev/null || echo unknown) there)"
fi

if [ -x "$build/bench/varnolt_riskmicrobench" ]; then
  echo "== Risk micro-benchmarks"
  "$build/bench/varnolt_riskmicrobench" --benchmark_min_time=0.05
fi

# The library in memory beside what a researcher writes in a solver; VARNOLT_PEER_EVAL overrides.
peer_eval=${VARNOLT_PEER_EVAL:-$here/../../shared/bench/peer_eval.py}
if [ -x "$build/bench/varnolt_apibench" ] && [ -f "$peer_eval" ]; then
  echo "== Library, in memory, beside peer_eval.py"
  /usr/bin/python3 "$here/api_bench.py" "$build" "$peer_eval"
fi

echo "== Workloads (the faster of $(grep -m1 '^REPEATS' "$here/workloads.py" | grep -o '[0-9]*') runs per mode; the peer once)"
python3 "$here/workloads.py" "$build" "$data" "$peer" "$peer_risk"
python3 "$here/merge_bench.py" "$build" "$data"
python3 "$here/floor.py" "$build" "$data" "$floor"
dask_bench
