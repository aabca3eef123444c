#!/usr/bin/env bash
# Builds the program and its tests with the address and undefined-behaviour
# sanitizers and runs the tests named by the arguments (a CTest -R pattern;
# by default the window's tabs and closing, the image tools, whose
# pictures can go while a tool or a preview works on them, the pattern tool,
# whose previews can be on a tab that closes, and the job preview, whose
# drawing can be replaced while it is built, the run controller, whose
# questions wait while the job's builder ends, and the vector tools, which
# end with their tab while one of their waits runs, and the picture reader
# and the roads that decode through it, where the reader decodes sanitized
# too). Any fault the sanitizers see fails the test, a reader's included.
# The sanitized reader sets its own address-space limit past the shadow the
# sanitizer maps, and holds no system-call filter or path rule: a report
# reads the process's maps and binaries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/sanitize"
pattern=${1:-"job/tst_runcontroller$|tools/tst_(vectorbooleans|closepathscommand)$|app/tst_(documenttabs|mainactions|canvascontextmenu|toolstate|maincentralwidget|imagetoolwiring|patternwiring)|engrave/tst_(imagetoolcontroller|imageengraveadjust|imageengravepanel|photostudiotool|previewpane)|engrave/photo/tst_prepwindow|preview/tst_jobpreview(window|canvas)|io/tst_(picturereader|pictureroads|picturecopies|imageimport|svgimport|documentfile|converterconfinement)$|io/readers/tst_svgreader$|platform/tst_(limitedprocess|decoderconfinement)$"}
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINKVANE_SANITIZERS=ON \
    -DINKVANE_DOWNLOAD_SERVER=https://127.0.0.1:9 -DINKVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --output-on-failure --no-tests=error -j "$(nproc)" -R "$pattern"
