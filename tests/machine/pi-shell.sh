#!/bin/sh
# The command shell of the test controller. The test sshd runs every command
# of a session through this script (ForceCommand), with the fixture's folder
# as $1. Paths under /home/pi/ are taken inside "$1/home/pi/", so the
# tools' own commands run unchanged against a private copy of the
# controller's files.
#
# A test sets the answer to a command by the command's first word (echo, cat,
# sync, scp, ...; a leading path and a trailing ";" are dropped) with files in
# "$1/answers/":
#   <word>.sleep   seconds to wait before answering
#   <word>.silent  present: answer nothing while the file exists
#   <word>.out     printed on standard output in place of running the command
#   <word>.err     printed on standard error in place of running the command
#   <word>.exit    the exit code (0 when missing) in place of running the command
# A command without .out, .err or .exit answers runs itself.
root=$1
cmd=$SSH_ORIGINAL_COMMAND
word=${cmd%% *}
word=${word%;}
word=${word##*/}
answer="$root/answers/$word"

# Waits end when the fixture's folder goes, so that no session outlives its test.
if [ -f "$answer.sleep" ]; then
    ticks=$(( $(cat "$answer.sleep") * 10 ))
    while [ "$ticks" -gt 0 ] && [ -d "$root" ]; do
        sleep 0.1
        ticks=$((ticks - 1))
    done
fi
if [ -e "$answer.silent" ]; then
    while [ -e "$answer.silent" ]; do sleep 0.1; done
    exit 0
fi

if [ -f "$answer.out" ] || [ -f "$answer.err" ] || [ -f "$answer.exit" ]; then
    [ -f "$answer.out" ] && cat "$answer.out"
    [ -f "$answer.err" ] && cat "$answer.err" >&2
    code=0
    [ -f "$answer.exit" ] && code=$(cat "$answer.exit")
    exit "$code"
fi

# A login shell ("bash -lc", the dashboard update's commands) reads the
# controller's own profile in its home, which puts the controller's tools
# (tests/machine/pi-tools) first on its path; they keep their state under
# "$PI_ROOT/service/".
export PI_ROOT="$root"
case $cmd in
bash\ *) export HOME="$root/home/pi" ;;
esac

# A whole-machine sync can take seconds on a busy test machine, and the test
# controller's files need no flushing to be read back.
rooted=$(printf '%s' "$cmd" | sed -e "s|/home/pi/|$root/home/pi/|g" -e "s|^/bin/sync;|:;|")
exec /bin/sh -c "$rooted"
