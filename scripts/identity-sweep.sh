#!/usr/bin/env bash
# Holds the photo engine's processing and material preview against the
# former engine at every row and every round. The test suite takes every
# row with its first rounds and every sixth of the random ones; this takes
# them all (a few minutes on one core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/debug"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DINKVANE_DOWNLOAD_SERVER=https://127.0.0.1:9 >/dev/null
cmake --build "$build" -j "${INKVANE_BUILD_JOBS:-$(nproc)}" --target tst_photoidentity
INKVANE_IDENTITY_STRIDE=1 QT_QPA_PLATFORM=offscreen QT_FORCE_STDERR_LOGGING=1 \
    sh "$root/tests/run-isolated.sh" "$build/bin/tst_photoidentity" "$@"
