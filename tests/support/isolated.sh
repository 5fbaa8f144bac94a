#!/bin/sh
# Runs a test process with its own empty HOME and configuration folders, so that tests never
# read or write the developer's settings, presets or logs.
#   --display        also give it a virtual X server (screen 1920 x 1080)
#   --screen WxH     the same with a screen of that size (1366x728 for the editor's display fitting)
display=0
screen=1920x1080
while :; do
    case "${1:-}" in
        --display) display=1; shift ;;
        --screen) display=1; screen=$2; shift 2 ;;
        *) break ;;
    esac
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/morvin-test.XXXXXX") || exit 1
HOME="$dir/home"
XDG_CONFIG_HOME="$HOME/.config"
XDG_DATA_HOME="$HOME/.local/share"
XDG_CACHE_HOME="$HOME/.cache"
# A temporary folder of its own too: tests that run side by side never share scratch files.
TMPDIR="$dir/tmp"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME TMPDIR
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"

if [ $display -eq 1 ] && [ -z "${MORVIN_TEST_HAS_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" "$@"
else
    "$@"
fi
rc=$?
rm -rf "$dir"
exit $rc
