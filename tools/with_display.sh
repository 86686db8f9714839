#!/usr/bin/env bash
# Runs a command with an X display: the current one if $DISPLAY works,
# otherwise a private Xvfb started for the command and stopped after it.
set -u

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    exec "$@"
fi

command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is missing: run tools/system_deps.sh" >&2; exit 1; }

# Xvfb picks a free display itself and writes its number once it is ready.
ready=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 100); do
    [ -s "$ready" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
display=$(head -n 1 "$ready")
if [ -z "$display" ]; then
    echo "could not start Xvfb" >&2
    exit 1
fi
export DISPLAY=":$display"
"$@"
