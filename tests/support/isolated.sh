#!/bin/sh
# Runs a test process with its own empty HOME and configuration folders, so that tests never
# read or write the developer's settings, presets or logs.
#   --display        also give it a virtual X server (screen 1920 x 1080)
#   --screen WxH     the same with a screen of that size (1366x728 for the editor's display fitting)
# With MORVIN_TEST_HAS_DISPLAY set, a display the tests share is already running (DISPLAY names it)
# and none is started here; so too when MORVIN_TEST_DISPLAY_DIR names the folder of running
# tests/support/display-server.sh servers (ctest starts them for a whole run). A test that puts
# windows on the screen (MORVIN_TEST_WINDOW_DISPLAY_DIR names the folder) has one of them to itself:
# the one ctest's resource allocation gave it (CTEST_RESOURCE_GROUP_0_DISPLAY_<W>X<H>), or, in a
# ctest run without the resources file, the first one free; it holds the server's lock file
# for its whole run either way. Other display tests (offscreen renders, no focus, no pointer, no
# screen read-back) connect to the first server, whoever else is on it.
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

# The clean-up is in place before the folder is made: a test stopped while this script sets up
# (a ctest time-out, say) leaves no folder behind.
dir=

# Sets pids to the ids of the processes still running that were started from here; fails when
# there are none. This runs once per test, so it forks once: grep alone, with the mark emptied so
# that it does not find itself, and the shell strips the paths to ids.
find_started()
{
    pids=
    for file in $(MORVIN_ISOLATED_DIR= grep -lzxF "MORVIN_ISOLATED_DIR=$dir" /proc/[0-9]*/environ 2>/dev/null); do
        file=${file#/proc/}
        pids="$pids ${file%/environ}"
    done
    [ -n "$pids" ]
}

# Waits up to a second for the stragglers to end by themselves, then asks them to stop, then
# ends them; the folder goes after the last one.
clean_up()
{
    [ -n "$dir" ] || return
    tries=0
    while find_started; do
        tries=$((tries + 1))
        case $tries in
            10) kill $pids 2>/dev/null ;;
            30) kill -9 $pids 2>/dev/null ;;
            40) echo "isolated.sh: processes$pids outlived the test; $dir is left behind" >&2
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

# The folder is named by a random id that the shell reads itself, and made with its sub-folders
# by one mkdir: a process fewer per test than mktemp's. The name is set before the folder is made,
# so that a signal while mkdir runs still finds it; the id makes the name new, and should mkdir
# fail all the same, the name is dropped and the clean-up removes nothing.
read -r uuid </proc/sys/kernel/random/uuid || exit 1
dir="${TMPDIR:-/tmp}/morvin-test.$uuid"
HOME="$dir/home"
XDG_CONFIG_HOME="$HOME/.config"
XDG_DATA_HOME="$HOME/.local/share"
XDG_CACHE_HOME="$HOME/.cache"
# A temporary folder of its own too: tests that run side by side never share scratch files.
TMPDIR="$dir/tmp"
# Every process started from here inherits this mark, which is how the clean-up finds them. This
# shell's own environment (as the system shows it) does not carry it: it was set after start.
MORVIN_ISOLATED_DIR=$dir
# The framework's window code asks /usr/bin/gsettings for the desktop's scale and theme in every
# test that opens a display. The memory store answers with the settings' defaults, which is what
# an empty HOME's own store holds, without loading dconf, reading the machine's databases or
# making dconf's cache folder in HOME.
GSETTINGS_BACKEND=memory
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME TMPDIR MORVIN_ISOLATED_DIR GSETTINGS_BACKEND
mkdir -m 700 "$dir" "$HOME" "$XDG_CONFIG_HOME" "$HOME/.local" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \
    "$TMPDIR" || { dir=; exit 1; }

# Takes the lock of the shared server in folder $1 on descriptor 9, waiting for it if $2 is "wait";
# fails at once otherwise if another test holds it.
lock_server()
{
    exec 9>"$1/lock" || return 1
    if [ "$2" = wait ]; then flock 9; else flock -n 9; fi
}

servers=${MORVIN_TEST_WINDOW_DISPLAY_DIR:-${MORVIN_TEST_DISPLAY_DIR:-}}
server=
if [ $display -eq 1 ] && [ -n "$servers" ] && [ -f "$servers/s0/display" ]; then
    if [ -z "${MORVIN_TEST_WINDOW_DISPLAY_DIR:-}" ]; then
        server="$servers/s0"
    else
        # The variable's name carries the screen size upper-cased (1366X728). The shell reads it
        # itself, through eval, so only a size of digits becomes part of the name; any other
        # size has no allocation, as no such variable exists.
        allocation=
        case "$screen" in
            *[!0-9x]* | *x*x* | x* | *x) ;;
            *x*) eval "allocation=\${CTEST_RESOURCE_GROUP_0_DISPLAY_${screen%x*}X${screen#*x}:-}" ;;
        esac
        id=${allocation#id:}
        id=${id%%,*}
        case "$id" in
            s[0-9]|s[0-9][0-9])
                server="$servers/$id"
                [ -f "$server/display" ] && lock_server "$server" wait || {
                    echo "isolated.sh: no virtual X server $id in $servers" >&2
                    exit 1
                }
                ;;
            *)
                while [ -z "$server" ]; do
                    for candidate in "$servers"/s*; do
                        if [ -f "$candidate/display" ] && lock_server "$candidate" try; then
                            server=$candidate
                            break
                        fi
                    done
                    [ -n "$server" ] || sleep 0.1
                done
                ;;
        esac
    fi
    read -r DISPLAY <"$server/display"
    XAUTHORITY="$server/Xauthority"
    MORVIN_TEST_HAS_DISPLAY=1
    export DISPLAY XAUTHORITY MORVIN_TEST_HAS_DISPLAY
fi

# The test's own allocator keeps what it frees: test processes make and drop many engines, whose
# large blocks the C library would otherwise map and unmap on each (every block above 128 kB by
# default), and on a virtual machine the page faults of touching fresh pages again dominate a
# test's time. Blocks up to 32 MB come from the heap, which is never trimmed and grows 16 MB at a
# time. Settings the caller gives come after these and win. (A sanitizer's allocator ignores them.)
tunables="glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=2147483647"
tunables="$tunables:glibc.malloc.top_pad=16777216${GLIBC_TUNABLES:+:$GLIBC_TUNABLES}"

# The test runs in the background so that a signal reaches the traps at once; its standard input
# stays this script's (a background command's would be /dev/null).
exec 3<&0
if [ $display -eq 1 ] && [ -z "${MORVIN_TEST_HAS_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" env GLIBC_TUNABLES="$tunables" "$@" 0<&3 3<&- &
else
    # The server's lock stays with this script: it is let go when the clean-up is done.
    GLIBC_TUNABLES=$tunables "$@" 0<&3 3<&- 9>&- &
fi
child=$!
wait "$child"
exit $?
