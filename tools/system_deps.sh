#!/usr/bin/env bash
# Makes sure the system programs the build, the tests and the demo need are
# present: a C++ compiler and make, Xvfb (a virtual screen), xdotool (drives
# windows), Chromium and its driver (browser tests), patchelf (wheel repair).
# Installs Debian's packages when running as root.
set -eu

need=()
command -v c++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
command -v Xvfb >/dev/null 2>&1 || need+=(xvfb)
command -v xdotool >/dev/null 2>&1 || need+=(xdotool)
command -v chromium >/dev/null 2>&1 || need+=(chromium)
command -v chromedriver >/dev/null 2>&1 || need+=(chromium-driver)
command -v patchelf >/dev/null 2>&1 || need+=(patchelf)
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing ${need[*]} ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
else
    echo "Missing system packages: ${need[*]}." >&2
    echo "Install them (Debian: sudo apt-get install ${need[*]}) and run again." >&2
    exit 1
fi
