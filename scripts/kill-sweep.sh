#!/usr/bin/env bash
# Kills the installer after every one of its file operations, in a job that
# confirms and in one that rolls back, and checks after each kill that the
# program's start and a bare "--recover" leave the program folder exactly old
# or exactly new, with a result that says which. Then fails every write of
# such jobs in turn with a full disk, once and from there on, with the same
# checks. Then kills the program's start after every call by which it
# changes a file, for each verdict, and checks that the verdict is told once
# (twice only when the killed start had shown it). Then kills the first of
# two jobs of one plan after every change its apply makes, and checks that
# the second never tells "nothing was changed" over a mixed folder nor
# starts a program in one. The test suite takes every sixth kill and write;
# this takes them all (a few minutes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/debug"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DINKVANE_DOWNLOAD_SERVER=https://127.0.0.1:9 >/dev/null
cmake --build "$build" -j "${INKVANE_BUILD_JOBS:-$(nproc)}" --target tst_updaterprogram
INKVANE_KILL_STRIDE=1 QT_QPA_PLATFORM=offscreen QT_FORCE_STDERR_LOGGING=1 \
    sh "$root/tests/run-isolated.sh" "$build/bin/tst_updaterprogram" crashAtEveryFileOperationIsRecovered \
    failedWritesEndOldOrNew startKilledAtEveryChangeTellsTheVerdict firstOfTwoJobsKilledInItsApplyLeavesNoFalseWord
