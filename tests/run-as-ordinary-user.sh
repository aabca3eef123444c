#!/bin/sh
# Runs a test program as an ordinary user: one with no account, no group and
# no capability, as a user's session runs the program. As anyone but root the
# program runs as it is.
if [ "$(id -u)" = 0 ]; then
    if ! command -v setpriv >/dev/null 2>&1; then
        echo "setpriv is missing: run scripts/install-deps.sh" >&2
        exit 1
    fi
    exec setpriv --reuid=54321 --regid=54321 --clear-groups --inh-caps=-all -- "$@"
fi
exec "$@"
