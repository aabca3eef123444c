#!/usr/bin/env bash
# Builds one fuzz target of tests/fuzz/ with clang's libFuzzer and the
# address and undefined-behaviour sanitizers, and runs it for SECONDS.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer flags...]
#   scripts/fuzz.sh --list
# TARGET is a file's name without "fuzz_" and ".cpp" (tests/fuzz/fuzz_qtimage.cpp
# is "qtimage"). The corpus grows in build/fuzz/corpus/TARGET; files in
# tests/fuzz/seeds/TARGET/ seed it. Crashes land in build/fuzz/crashes/TARGET/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--list" ]; then
    for f in "$root"/tests/fuzz/fuzz_*.cpp; do n=$(basename "$f" .cpp); echo "${n#fuzz_}"; done
    exit 0
fi
if [ $# -lt 2 ]; then
    echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer flags...]  (scripts/fuzz.sh --list)" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -f "$root/tests/fuzz/fuzz_$target.cpp" ]; then
    echo "no fuzz target \"$target\"; scripts/fuzz.sh --list names them" >&2
    exit 2
fi
bash "$root/scripts/install-deps.sh" --fuzz
build="$root/build/fuzz"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DINKVANE_FUZZ=ON -DINKVANE_BUILD_TESTS=OFF -DINKVANE_BUILD_BENCHMARKS=OFF \
    -DINKVANE_DOWNLOAD_SERVER=https://127.0.0.1:9 >/dev/null
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target"
corpus="$build/corpus/$target"
crashes="$build/crashes/$target"
mkdir -p "$corpus" "$crashes"
seeds=()
[ -d "$root/tests/fuzz/seeds/$target" ] && seeds=("$root/tests/fuzz/seeds/$target")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
"$build/bin/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
    -artifact_prefix="$crashes/" -print_final_stats=1 "$@" "$corpus" "${seeds[@]}"
