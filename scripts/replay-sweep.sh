#!/usr/bin/env bash
# Streams every seeded contour through the firmware head's settings, and
# replays the fill rows kilometres apart in every mode on both firmwares.
# The test suite takes the first seeds and every fourth after them, and
# each replay mode once; this takes them all (a few minutes on one core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/debug"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DINKVANE_DOWNLOAD_SERVER=https://127.0.0.1:9 >/dev/null
cmake --build "$build" -j "${INKVANE_BUILD_JOBS:-$(nproc)}" --target tst_nativecontourstreamer tst_replaydriver
export INKVANE_SWEEP_STRIDE=1 QT_QPA_PLATFORM=offscreen QT_FORCE_STDERR_LOGGING=1
sh "$root/tests/run-isolated.sh" "$build/bin/tst_nativecontourstreamer" firmwareHeadStreams
sh "$root/tests/run-isolated.sh" "$build/bin/tst_replaydriver" rowsKilometresApartReplayInBoundedMemory
