#!/usr/bin/env bash
# Runs a command with an X display: the current one if $DISPLAY works,
# otherwise a private Xvfb started for the command and stopped after it.
set -u

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    exec "$@"
fi

command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is missing: run tools/system_deps.sh" >&2; exit 1; }
for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null; then
        export DISPLAY=":$n"
        "$@"
        status=$?
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        exit $status
    fi
done
echo "could not start Xvfb" >&2
exit 1
