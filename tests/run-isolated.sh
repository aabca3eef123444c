#!/bin/sh
# Runs one test program with a private home, data, cache, ProgramData and temp
# folder, so that no test sees a real user's settings or another test's files.
base=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-test.XXXXXX") || exit 1
mkdir -p "$base/home/.config" "$base/home/.local/share" "$base/home/.cache" \
         "$base/runtime" "$base/programdata" "$base/tmp"
chmod 700 "$base/runtime"
HOME="$base/home"
XDG_CONFIG_HOME="$base/home/.config"
XDG_DATA_HOME="$base/home/.local/share"
XDG_CACHE_HOME="$base/home/.cache"
XDG_RUNTIME_DIR="$base/runtime"
ProgramData="$base/programdata"
TMPDIR="$base/tmp"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR ProgramData TMPDIR
unset XDG_CONFIG_DIRS XDG_DATA_DIRS
"$@"
rc=$?
rm -rf "$base"
exit $rc
