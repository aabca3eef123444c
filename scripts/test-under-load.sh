#!/usr/bin/env bash
# Runs the whole suite of an existing Debug build three times the way
# scripts/test.sh runs it, pinned to the given cores (a taskset list, by
# default 0,1) beside three busy loops per core, and prints each run's result
# and wall time: what a busy machine does to the suite. Exits non-zero when
# any run fails. Build first (scripts/test.sh, or cmake --build build/debug).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${INKVANE_BUILD_DIR:-$root/build/debug}"
cores="${1:-0,1}"
runs="${INKVANE_LOAD_RUNS:-3}"

if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "no build in $build: build it first (scripts/test.sh)" >&2
    exit 2
fi
# How many cores the list names, as the suite's ctest sees them.
count=$(taskset -c "$cores" nproc)

loops=()
stop_loops() {
    for pid in "${loops[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap stop_loops EXIT
for _ in $(seq $((count * 3))); do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    loops+=("$!")
done

logs="$build/Testing/under-load-${cores//[^0-9]/_}"
mkdir -p "$logs"
results=()
failed=0
for run in $(seq "$runs"); do
    log="$logs/run-$run.log"
    start=$(date +%s)
    set +e
    # The same -j as scripts/test.sh: nproc counts the pinned cores.
    (cd "$build" && taskset -c "$cores" ctest --output-on-failure --no-tests=error -j "$((count * 2 + 2))") >"$log" 2>&1
    rc=$?
    set -e
    seconds=$(($(date +%s) - start))
    summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
    [ -n "$summary" ] || summary="no summary (ctest exit $rc)"
    if [ "$rc" -eq 0 ]; then
        line="run $run: green, $summary, ${seconds} s"
    else
        failed=1
        line="run $run: RED, $summary, ${seconds} s"
    fi
    echo "$line"
    grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception|Not Run)' "$log" || true
    echo "    log: $log"
    results+=("$line")
done

echo
echo "cores $cores ($count), $((count * 3)) busy loops, ctest -j $((count * 2 + 2)):"
printf '  %s\n' "${results[@]}"
exit "$failed"
