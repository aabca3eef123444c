#!/bin/sh
# Runs one test program on a private Xvfb server at the usual 96 DPI (Xvfb's
# own 100 would scale the program's windows). The install script provides
# xvfb-run, so a missing one fails the test rather than hiding it.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "FAIL: xvfb-run is missing, so the program cannot be shown on an X display;" \
         "scripts/install-deps.sh installs it (package xvfb)"
    exit 1
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" "$@"
