#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included)
# and runs every test. Exits non-zero when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/debug"
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)
# One compiler run per batch of library sources: a cold build fits a small
# CI machine.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINKVANE_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
