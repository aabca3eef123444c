#!/bin/sh
# Runs one test program on a private Xvfb server at the usual 96 DPI (Xvfb's
# own 100 would scale the program's windows). xvfb-run comes with the
# project's dependencies, so its absence fails the test: a skip would let the
# suite pass without the program ever having been shown.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "FAIL: xvfb-run is missing, so the program cannot be shown on an X display;" \
         "scripts/install-deps.sh installs it (package xvfb)" >&2
    exit 1
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" "$@"
