#!/usr/bin/env bash
# Runs the example host as a user runs it (window-less, the shipped defaults, a fresh home) on an OBJ file large enough
# that its load outlasts the stop, and stops it while the file loads, three ways at once (a host each): SIGTERM, the
# console's "exit", and the end that --run-for sets. Each stop cancels the load (the reader tells its read cancelled),
# ends with 0 within 10 s of the moment it was asked, says no Error, and leaves the user's settings.json written.
#   load_stop_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" socat python3

# The most a stop may take past the moment it was asked.
bound_ms=10000
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# A flat grid of 1.44 million quads (about 55 MB): its read takes seconds, longer than the stops below wait.
python3 - "$home/grid.obj" <<'PYTHON'
import sys

n = 1200
with open(sys.argv[1], "w") as f:
    for j in range(n + 1):
        f.write("".join("v %d.5 0 %d.25\n" % (i, j) for i in range(n + 1)))
    for j in range(n):
        base = j * (n + 1) + 1
        f.write("".join("f %d %d %d %d\n" % (base + i, base + i + 1, base + i + n + 2, base + i + n + 1) for i in range(n)))
PYTHON

# load_stop_run NAME ARGUMENTS...: starts the host in its own home on the grid, waits until the file is opened (its
# geometry still loading), then stops it the way NAME says; writes "status elapsed-ms" (from the moment the stop was
# asked) to NAME.status.
load_stop_run () {
    local name="$1" run_home="$home/$1" pid status=0 asked
    shift
    mkdir -p "$run_home/runtime"
    chmod 700 "$run_home/runtime"
    # A stop that never ends is killed long past the bound, and fails the checks.
    HOME="$run_home" XDG_RUNTIME_DIR="$run_home/runtime" \
        timeout -s KILL 120 "$host" -W --disable-audio "$@" "$home/grid.obj" >"$home/$name.txt" 2>&1 &
    pid=$!
    case "$name" in
        # --run-for 2 asks for the stop 2 s after the start, while the grid loads.
        run-for) wait_for_line "$home/$name.txt" "Started: the worker pool runs " "$pid" || true
                 sleep 2 ;;
        *) wait_for_line "$home/$name.txt" "Opened 1 of the 1 file(s) given." "$pid" || true ;;
    esac
    asked=$(date +%s%N)
    case "$name" in
        signal) kill -TERM "$pid" ;;
        console) printf 'exit\n' | socat -t 3 - "TCP:127.0.0.1:$port" >/dev/null 2>&1 || true ;;
        run-for) ;;
    esac
    wait "$pid" || status=$?
    echo "$status $(( ($(date +%s%N) - asked) / 1000000 ))" >"$home/$name.status"
}

load_stop_run signal --run-for 600 &
load_stop_run console --run-for 600 --enable-remote-console "$port" &
load_stop_run run-for --run-for 2 &
wait

for name in signal console run-for; do
    cp "$home/$name.txt" "$home/run.txt"
    read -r status elapsed <"$home/$name.status"
    echo "$name: status $status, $elapsed ms after the stop was asked"
    grep -q -F "Opened 1 of the 1 file(s) given." "$home/run.txt" || fail "$name: the grid was not opened"
    grep -q -F "read(), the read of '$home/grid.obj' is cancelled: its load was asked to stop." "$home/run.txt" \
        || fail "$name: the grid's read was not cancelled (it ended before the stop: the test proves nothing)"
    [ "$status" = 0 ] || fail "$name: the stop during the load ended with $status, not 0"
    [ "$elapsed" -lt "$bound_ms" ] || fail "$name: the stop during the load took $elapsed ms (at most $bound_ms)"
    ! grep -E "^\[(Error|Fatal)\]" "$home/run.txt" || fail "$name: the cancelled load was told as an error"
    grep -q -E "^Example host report: ran [0-9.]+ s \(window-less\), [0-9]+ main-loop cycles, [0-9]+ logic cycles, exit code 0\.$" "$home/run.txt" \
        || fail "$name: the report does not say the run ended with 0"
    settings="$home/$name/.config/example.ovalis.examplehost/settings.json"
    [ -s "$settings" ] || fail "$name: the settings were not written"
    python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$settings" || fail "$name: settings.json is not JSON"
done
grep -q -F "SIGTERM received" "$home/signal.txt" || fail "the signal was not seen"
grep -q -F "Stop requested by the console." "$home/console.txt" || fail "the console's exit was not seen"
echo "load stop runs: all checks passed"
