#!/bin/sh
# One virtual X server shared by the tests that open windows, for a whole ctest run instead of
# one per test (each start costs seconds on a busy machine).
#   display-server.sh start <folder> <W>x<H>   starts it and returns once it takes clients
#   display-server.sh stop <folder>            stops it, waits for its end, removes the folder
# The folder holds the server's id ("pid"), its display (":N", in "display") and the cookie
# clients need ("Xauthority"); tests/support/isolated.sh reads them when MORVIN_TEST_DISPLAY_DIR
# names the folder. The server listens on its local socket only and asks for the cookie.
set -eu

command=${1:-}
dir=${2:-}
[ -n "$dir" ] || { echo "usage: display-server.sh start|stop <folder> [<W>x<H>]" >&2; exit 2; }

stop()
{
    if [ -f "$dir/pid" ]; then
        pid=$(cat "$dir/pid")
        if kill "$pid" 2>/dev/null; then
            tries=0
            while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
                tries=$((tries + 1))
                sleep 0.1
            done
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    rm -rf "$dir"
}

case "$command" in
    start)
        screen=${3:-1920x1080}
        stop
        mkdir -p "$dir"
        # The server accepts this cookie whatever display it gets; the clients' entry names the
        # display once it is known.
        cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
        : >"$dir/Xauthority"
        xauth -q -f "$dir/Xauthority" add :0 . "$cookie"

        # -displayfd: the server picks a free display itself and writes its number once it
        # takes clients. -noreset: atoms and settings outlive each test's last connection.
        # The server is detached from this script's output, so ctest does not wait for it.
        Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset -auth "$dir/Xauthority" \
            3>"$dir/number" </dev/null >"$dir/server.log" 2>&1 &
        echo $! >"$dir/pid"

        tries=0
        while ! [ -s "$dir/number" ]; do
            if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null || [ $tries -ge 300 ]; then
                echo "display-server.sh: the virtual X server did not start:" >&2
                cat "$dir/server.log" >&2
                stop
                exit 1
            fi
            tries=$((tries + 1))
            sleep 0.1
        done
        # The number is written with its line end; until then it may be partial.
        while [ "$(tail -c 1 "$dir/number" | od -An -c | tr -d ' ')" != '\n' ]; do
            sleep 0.05
        done

        display=":$(tr -d '\n' <"$dir/number")"
        xauth -q -f "$dir/Xauthority" add "$display" . "$cookie"
        echo "$display" >"$dir/display.part"
        mv "$dir/display.part" "$dir/display"
        echo "display-server.sh: virtual X server on $display (${screen})"
        ;;
    stop)
        stop
        ;;
    *)
        echo "usage: display-server.sh start|stop <folder> [<W>x<H>]" >&2
        exit 2
        ;;
esac
