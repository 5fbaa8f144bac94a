#!/bin/sh
# The test runner (morvin_isolated, its path the first argument) leaves nothing behind: its folder
# goes on every way out, and only after the processes the test started have ended, even those
# that outlive the test and write into its HOME afterwards (as a settings daemon's cache does);
# and window tests never share one of the shared virtual X servers.
runner=${1:?usage: isolated-test.sh <path of morvin_isolated>}
record=$(mktemp -d "${TMPDIR:-/tmp}/isolated-test.XXXXXX")
trap 'rm -rf "$record"' EXIT
passed=0
failed=0

# A process that has ended (a zombie nobody has reaped yet counts as ended).
gone() {
    ! [ -e "/proc/$1" ] || grep -q '^State:.*zombie' "/proc/$1/status" 2>/dev/null
}

check() {
    if eval "$2"; then passed=$((passed + 1)); else echo "FAILED: $1" >&2; failed=$((failed + 1)); fi
}

# The test's status comes back; its folder is gone.
"$runner" sh -c 'echo "${HOME%/home}" > "$0"; touch "$HOME/file"; exit 3' "$record/dir"
check "the test's status is the runner's" "[ $? -eq 3 ]"
check "the folder is removed after a plain test" "! [ -e \"\$(cat $record/dir)\" ]"

# Each test has folders of its own: HOME, the configuration, data and cache folders and TMPDIR
# exist and hold nothing but each other, the folder they are in is the user's alone, and a
# second test gets new ones.
folders='stat -c %a "${HOME%/home}" > "$0"
for f in "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"; do
    [ -d "$f" ] && echo "$f $(ls -A "$f" | grep -cvx "\.config\|\.local\|\.cache")"
done >> "$0"'
"$runner" sh -c "$folders" "$record/first"
"$runner" sh -c "$folders" "$record/second"
check "a test's folders exist, empty, in a folder of the user's alone" \
    "[ \"\$(head -n 1 $record/first)\" = 700 ] && [ \$(grep -c ' 0\$' $record/first) -eq 5 ]"
check "a second test gets folders of its own" \
    "[ \"\$(sed -n 2p $record/first)\" != \"\$(sed -n 2p $record/second)\" ]"

# A helper that outlives the test and then writes into HOME: the folder goes after it, not before.
"$runner" sh -c '
    echo "${HOME%/home}" > "$0"
    (sleep 0.3; mkdir -p "$HOME/.cache/dconf" && echo x > "$HOME/.cache/dconf/user") &
    exit 0' "$record/dir"
sleep 0.5
check "a late helper's writes are not left behind" "! [ -e \"\$(cat $record/dir)\" ]"

# A helper that never ends by itself is stopped, then the folder goes.
"$runner" sh -c 'echo "${HOME%/home}" > "$0"; (trap "" TERM; exec sleep 60) & echo $! > "$0.pid"' "$record/dir"
check "a helper deaf to TERM is ended" "gone \$(cat $record/dir.pid)"
check "the folder is removed after it" "! [ -e \"\$(cat $record/dir)\" ]"

# A signal to the runner (a ctest time-out) ends the test and still removes the folder.
"$runner" sh -c 'echo "${HOME%/home}" > "$0"; echo $$ > "$0.pid"; exec sleep 60' "$record/dir" &
runner_pid=$!
tries=0
while ! [ -s "$record/dir" ] && [ $tries -lt 100 ]; do tries=$((tries + 1)); sleep 0.05; done
sleep 0.2
kill -TERM $runner_pid
wait $runner_pid
check "a stopped runner reports the signal" "[ $? -eq 143 ]"
check "a stopped runner removes the folder" "! [ -e \"\$(cat $record/dir)\" ]"
check "a stopped runner's test has ended" "gone \$(cat $record/dir.pid)"

# A runner stopped while it is still setting up (a time-out at the worst moment) leaves no folder:
# sixty runners stopped at once or a few milliseconds after they start.
mkdir "$record/tmp"
i=0
while [ $i -lt 60 ]; do
    TMPDIR="$record/tmp" "$runner" sleep 5 &
    runner_pid=$!
    case $((i % 3)) in 1) sleep 0.001 ;; 2) sleep 0.003 ;; esac
    kill -TERM $runner_pid 2>/dev/null
    wait $runner_pid
    i=$((i + 1))
done 2>/dev/null
check "a runner stopped while it sets up leaves no folder" "[ -z \"\$(ls -A $record/tmp)\" ]"

# The shared virtual X servers (as display-server.sh lays out their folder; nothing connects to
# them here): a window test has a server to itself, the one ctest allocated it or else the first
# free one; a test without windows takes the first server, held or not.
servers="$record/servers"
for s in s0 s1; do
    mkdir -p "$servers/$s"
    echo ":7${s#s}" >"$servers/$s/display"
    : >"$servers/$s/Xauthority"
done
window() {
    MORVIN_TEST_WINDOW_DISPLAY_DIR=$servers "$runner" --screen 1366x728 sh -c "$@"
}
# Waits up to 20 s for a file to appear.
await() {
    tries=0
    while ! [ -e "$1" ] && [ $tries -lt 400 ]; do tries=$((tries + 1)); sleep 0.05; done
}
# A window test that holds its server until told to let go.
holding='echo "$DISPLAY" > "$0"; touch "$0.ready"; while ! [ -e "$0.go" ]; do sleep 0.05; done; date +%s%N > "$0.end"'
window "$holding" "$record/a" &
first=$!
await "$record/a.ready"
window "$holding" "$record/b" &
second=$!
await "$record/b.ready"
check "two window tests side by side have servers of their own" \
    "[ \"\$(cat $record/a)\" = :70 ] && [ \"\$(cat $record/b)\" = :71 ]"
MORVIN_TEST_DISPLAY_DIR=$servers "$runner" --screen 1366x728 sh -c 'echo "$DISPLAY" > "$0"' "$record/shared"
check "a test without windows takes the first server while it is held" "[ \"\$(cat $record/shared)\" = :70 ]"
window 'date +%s%N > "$0.start"; echo "$DISPLAY" > "$0"' "$record/c" &
third=$!
sleep 0.3
check "a window test waits while every server is held" "! [ -e $record/c.start ]"
touch "$record/a.go"
wait $first $third
touch "$record/b.go"
wait $second
check "then it takes the first server let go" \
    "[ \"\$(cat $record/c)\" = :70 ] && [ \$(cat $record/c.start) -ge \$(cat $record/a.end) ]"
CTEST_RESOURCE_GROUP_0_DISPLAY_1366X728=id:s1,slots:1 window 'echo "$DISPLAY" > "$0"' "$record/allocated"
check "a window test takes the server ctest allocated it" "[ \"\$(cat $record/allocated)\" = :71 ]"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
