#!/bin/sh
# Runs a test process with its own empty HOME and configuration folders, so that tests never
# read or write the developer's settings, presets or logs.
#   --display        also give it a virtual X server (screen 1920 x 1080)
#   --screen WxH     the same with a screen of that size (1366x728 for the editor's display fitting)
# With MORVIN_TEST_HAS_DISPLAY set, a display the tests share is already running (DISPLAY names it)
# and none is started here; so too when MORVIN_TEST_DISPLAY_DIR names the folder of a running
# tests/support/display-server.sh (ctest starts one for a whole run).
#
# The folder is removed on every way out (the test's end, or a signal to this script), and only
# after every process started here has ended: helpers a test starts (a virtual X server, a
# launcher's child) may outlive it and would otherwise write into the folder after it is gone.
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
# Every process started from here inherits this mark, which is how the clean-up finds them. This
# shell's own environment (as the system shows it) does not carry it: it was set after start.
MORVIN_ISOLATED_DIR=$dir
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME TMPDIR MORVIN_ISOLATED_DIR
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"

# The ids of the processes still running that were started from here.
started()
(
    unset MORVIN_ISOLATED_DIR
    grep -lzxF "MORVIN_ISOLATED_DIR=$dir" /proc/[0-9]*/environ 2>/dev/null \
        | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p'
)

# Waits up to a second for the stragglers to end by themselves, then asks them to stop, then
# ends them; the folder goes after the last one.
clean_up()
{
    tries=0
    while pids=$(started) && [ -n "$pids" ]; do
        tries=$((tries + 1))
        case $tries in
            10) kill $pids 2>/dev/null ;;
            30) kill -9 $pids 2>/dev/null ;;
            40) echo "isolated.sh: processes $pids outlived the test; $dir is left behind" >&2
                return ;;
        esac
        sleep 0.1
    done
    rm -rf "$dir"
}

child=
on_signal()
{
    [ -n "$child" ] && kill -s "$1" "$child" 2>/dev/null
    exit "$2"
}
trap clean_up EXIT
trap 'on_signal HUP 129' HUP
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM

if [ $display -eq 1 ] && [ -n "${MORVIN_TEST_DISPLAY_DIR:-}" ] && [ -f "$MORVIN_TEST_DISPLAY_DIR/display" ]; then
    DISPLAY=$(cat "$MORVIN_TEST_DISPLAY_DIR/display")
    XAUTHORITY="$MORVIN_TEST_DISPLAY_DIR/Xauthority"
    MORVIN_TEST_HAS_DISPLAY=1
    export DISPLAY XAUTHORITY MORVIN_TEST_HAS_DISPLAY
fi

# The test runs in the background so that a signal reaches the traps at once; its standard input
# stays this script's (a background command's would be /dev/null).
exec 3<&0
if [ $display -eq 1 ] && [ -z "${MORVIN_TEST_HAS_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" "$@" 0<&3 3<&- &
else
    "$@" 0<&3 3<&- &
fi
child=$!
wait "$child"
exit $?
