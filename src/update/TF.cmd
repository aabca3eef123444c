#!/bin/sh
# The dashboard update's SSH login test, beside Inkvane. Run in the program
# folder as
#   /bin/sh TF.cmd pi@<address> [further plink options]
# with the controller's password in the owner-only file that
# INKVANE_SSH_PASSWORD_FILE names and, once one is trusted, the controller's
# host key in INKVANE_SSH_HOSTKEY. Prints __HALVIK_OK__ when the login works;
# plink's own messages stay on the error output, where Inkvane reads them.
target=$1
if [ -z "$target" ]; then
    echo "usage: TF.cmd pi@<address> [plink options]" >&2
    exit 2
fi
shift
here=$(dirname "$0")
if [ -n "$INKVANE_SSH_HOSTKEY" ]; then
    set -- "$@" -hostkey "$INKVANE_SSH_HOSTKEY"
fi
exec "$here/plink" -ssh -batch "$@" -pwfile "$INKVANE_SSH_PASSWORD_FILE" "$target" "echo __HALVIK_OK__"
