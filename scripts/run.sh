#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DINKVANE_BUILD_TESTS=OFF -DINKVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target Inkvane_v6 InkvaneUpdater
exec "$build/bin/Inkvane_v6" "$@"
