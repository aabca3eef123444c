#!/bin/sh
# Runs one test program on a private Xvfb server, 1920 x 1080 at the usual
# 96 DPI (Xvfb's own 100 would scale the program's windows), or the screen
# and density that INKVANE_XVFB_SCREEN ("1366x768x24") and INKVANE_XVFB_DPI
# name. Xvfb and xauth come with the project's dependencies, so their absence
# fails the test: a skip would let the suite pass without the program ever
# having been shown.
#
# The server picks a free display number itself (-displayfd) and says which
# once it takes connections. xvfb-run's own search for a free number races
# with the other tests that start a server at the same moment, and after ten
# lost tries it runs the program anyway, on another test's display, whose
# server refuses its cookie.
for tool in Xvfb xauth mcookie; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing, so the program cannot be shown on an X display;" \
             "scripts/install-deps.sh installs it (packages xvfb, xauth)" >&2
        exit 1
    fi
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-xvfb.XXXXXX") || exit 1
server=
clean_up() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap clean_up EXIT
trap 'exit 130' INT TERM

XAUTHORITY="$dir/Xauthority"
export XAUTHORITY
: >"$XAUTHORITY"
cookie=$(mcookie)
# The server takes every cookie of its file whatever display it names; the
# entry for the real number is added once the server has told it.
xauth -q add :0 . "$cookie" || exit 1
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -screen 0 "${INKVANE_XVFB_SCREEN:-1920x1080x24}" -dpi "${INKVANE_XVFB_DPI:-96}" \
    -nolisten tcp -auth "$XAUTHORITY" \
    3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
read -r number <"$dir/display"
if [ -z "$number" ]; then
    echo "FAIL: Xvfb did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
fi
xauth -q remove :0
xauth -q add ":$number" . "$cookie" || exit 1
DISPLAY=":$number"
export DISPLAY
"$@"
status=$?
exit "$status"
