#!/bin/sh
# The virtual X servers shared by the tests that open windows, for a whole ctest run instead of
# one per test (each start costs seconds on a busy machine): several of one screen size, so that
# window tests run side by side, each on a server of its own.
#   display-server.sh start <folder> <W>x<H> [<count>]   starts <count> servers (default 1), in
#                                                        <folder>/s0, s1...; returns once all
#                                                        take clients
#   display-server.sh stop <folder>                      stops them, waits for their end, removes
#                                                        the folder
# A server's folder holds its id ("pid"), its display (":N", in "display") and the cookie clients
# need ("Xauthority"); the test runner (morvin_isolated) reads them when MORVIN_TEST_DISPLAY_DIR
# names the folder. Each server listens on its local socket only and asks for the cookie.
set -eu

command=${1:-}
dir=${2:-}
usage="usage: display-server.sh start|stop <folder> [<W>x<H> [<count>]]"
[ -n "$dir" ] || { echo "$usage" >&2; exit 2; }

# Asks every server to end, then waits for each (up to 5 s, then ends it): a server takes a
# second or two to end, so they end side by side rather than one after another.
stop()
{
    pids=
    for server in "$dir"/s*; do
        [ -f "$server/pid" ] || continue
        pid=$(cat "$server/pid")
        kill "$pid" 2>/dev/null && pids="$pids $pid"
    done
    for pid in $pids; do
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
}

# Starts a server in folder $1 without waiting for it.
launch()
{
    mkdir -p "$1"
    # The server accepts this cookie whatever display it gets; the clients' entry names the
    # display once it is known.
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    echo "$cookie" >"$1/cookie"
    : >"$1/Xauthority"
    xauth -q -f "$1/Xauthority" add :0 . "$cookie"

    # -displayfd: the server picks a free display itself and writes its number once it takes
    # clients. -noreset: atoms and settings outlive each test's last connection. The server is
    # detached from this script's output, so ctest does not wait for it.
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset -auth "$1/Xauthority" \
        3>"$1/number" </dev/null >"$1/server.log" 2>&1 &
    echo $! >"$1/pid"
}

# Waits until the server in folder $1 takes clients, then publishes its display; fails if it
# ended or did not start within 30 s.
await()
{
    tries=0
    while ! [ -s "$1/number" ]; do
        if ! kill -0 "$(cat "$1/pid")" 2>/dev/null || [ $tries -ge 300 ]; then
            echo "display-server.sh: the virtual X server in $1 did not start:" >&2
            cat "$1/server.log" >&2
            return 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    # The number is written with its line end; until then it may be partial.
    while [ "$(tail -c 1 "$1/number" | od -An -c | tr -d ' ')" != '\n' ]; do
        sleep 0.05
    done

    display=":$(tr -d '\n' <"$1/number")"
    xauth -q -f "$1/Xauthority" add "$display" . "$(cat "$1/cookie")"
    echo "$display" >"$1/display.part"
    mv "$1/display.part" "$1/display"
    echo "display-server.sh: virtual X server on $display (${screen}) for $1"
}

case "$command" in
    start)
        screen=${3:-1920x1080}
        count=${4:-1}
        stop
        mkdir -p "$dir"
        # All start at once; each is then waited for.
        i=0
        while [ $i -lt "$count" ]; do
            launch "$dir/s$i"
            i=$((i + 1))
        done
        i=0
        while [ $i -lt "$count" ]; do
            if ! await "$dir/s$i"; then
                stop
                exit 1
            fi
            i=$((i + 1))
        done
        ;;
    stop)
        stop
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
esac
