#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included)
# and runs every test. Exits non-zero when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/debug"
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)
# The tested build's own download server is a closed port on this machine:
# a test that lets the automatic update check run never looks up an outside name.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DINKVANE_DOWNLOAD_SERVER=https://127.0.0.1:9 >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
# Many tests spend most of their time waiting on a link's timers, a test
# server or a simulated machine: two per core, and two more for the long
# waiting tests that start first, keep the cores busy.
ctest --output-on-failure --no-tests=error -j "$((jobs * 2 + 2))" "$@"
