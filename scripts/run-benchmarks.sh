#!/usr/bin/env bash
# Builds the release tree and runs every benchmark, printing one table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
printf '%-28s %-56s %14s %14s %12s\n' program benchmark "time (ns)" "cpu (ns)" iterations
for bm in "$build"/bench/bm_*; do
    [ -x "$bm" ] || continue
    "$bm" --benchmark_format=csv 2>/dev/null | awk -F, -v prog="$(basename "$bm")" '
        NR == 1 { next }
        { gsub(/"/, "", $1); printf "%-28s %-56s %14.0f %14.0f %12s\n", prog, $1, $3, $4, $2 }'
done
