#!/bin/sh
# Runs a test process with its own empty HOME and configuration folders, so that tests never
# read or write the developer's settings, presets or logs. With --display it also gets a
# virtual X server.
display=0
if [ "${1:-}" = "--display" ]; then display=1; shift; fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/morvin-test.XXXXXX") || exit 1
HOME="$dir/home"
XDG_CONFIG_HOME="$HOME/.config"
XDG_DATA_HOME="$HOME/.local/share"
XDG_CACHE_HOME="$HOME/.cache"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

if [ $display -eq 1 ] && [ -z "${MORVIN_TEST_HAS_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
else
    "$@"
fi
rc=$?
rm -rf "$dir"
exit $rc
