#!/usr/bin/env bash
# Runs the example host as a user runs it (window-less, the shipped defaults) while the device holds its frames: the
# tests' fault layer holds a submission for ten minutes, as lavapipe runs the frame of a heavy scene that no Vulkan call
# cancels. Then the run is stopped, three ways at once (a host each): SIGTERM, the console's "exit", and the end that
# --run-for sets. Each stop ends within the engine's stop time (20 s) and a few seconds, with the forced quit's status 99,
# the Fatal line naming what the stop gave up waiting for, the report saying the stop was forced (and the signal that
# ended the run), and a log file that is complete.
#   held_stop_runs.sh <path to OvalisExampleHost> <folder of the fault layer's manifest>
set -euo pipefail

host="$1"
layers="$2"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" socat
[ -f "$layers/VkLayer_ovalis_fault.json" ] || fail "no fault layer in $layers"
export VK_ADD_LAYER_PATH="$layers" VK_INSTANCE_LAYERS=VK_LAYER_OVALIS_fault_injection

"$host" --help >"$home/help.txt" 2>&1 || fail "help"
grep -q -F "99 after a forced quit, or when a stop did not end within 20 s" "$home/help.txt" || fail "the help does not give the status of a stop that did not end"

# The engine's stop time, and the most a stop may take past the moment it was asked (the goal: 30 s).
stop_time=20
bound_ms=30000
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# held_run NAME ARGUMENTS...: starts the host in its own home, waits for its start, holds its device, then stops it the
# way NAME says; writes "status elapsed-ms" (from the moment the stop was asked) to NAME.status.
held_run () {
    local name="$1" run_home="$home/$1" pid status=0 asked
    shift
    mkdir -p "$run_home/runtime"
    chmod 700 "$run_home/runtime"
    # A stop that never ends is killed long past the bound, and fails the checks.
    HOME="$run_home" XDG_RUNTIME_DIR="$run_home/runtime" OVALIS_FAULT_HOLD_QUEUE_FROM="$run_home/hold" \
        timeout -s KILL 120 "$host" -W --disable-audio "$@" >"$home/$name.txt" 2>&1 &
    pid=$!
    # The frames run once the host has started: the next submission, a few milliseconds away, takes the hold.
    wait_for_line "$home/$name.txt" "Started: the worker pool runs " "$pid" || true
    touch "$run_home/hold"
    wait_for_line "$home/$name.txt" "[FaultLayer] A submission holds the queue" "$pid" || true
    asked=$(date +%s%N)
    case "$name" in
        signal) kill -TERM "$pid" ;;
        console) printf 'exit\n' | socat -t 3 - "TCP:127.0.0.1:$port" >/dev/null 2>&1 || true ;;
        # --run-for 5 asks for the stop 5 s after the start line, which came before the hold.
        run-for) ;;
    esac
    wait "$pid" || status=$?
    echo "$status $(( ($(date +%s%N) - asked) / 1000000 ))" >"$home/$name.status"
}

held_run signal --run-for 600 -l "$home/signal.log" &
held_run console --run-for 600 --enable-remote-console "$port" &
held_run run-for --run-for 5 &
wait

for name in signal console run-for; do
    cp "$home/$name.txt" "$home/run.txt"
    read -r status elapsed <"$home/$name.status"
    grep -q -F "[FaultLayer] A submission holds the queue" "$home/run.txt" || fail "$name: the device was not held"
    [ "$status" = 99 ] || fail "$name: the held stop ended with $status, not 99"
    [ "$elapsed" -lt "$bound_ms" ] || fail "$name: the held stop took $elapsed ms (at most $bound_ms)"
    if [ "$name" != run-for ]; then
        [ "$elapsed" -ge $((stop_time * 1000)) ] || fail "$name: given up after $elapsed ms, before the stop's $stop_time s"
    fi
    grep -q -F "[Fatal][Core] The stop did not end within $stop_time s : it gave up waiting for the rendering thread to end" "$home/run.txt" \
        || fail "$name: the line naming what the stop gave up waiting for is missing"
    # The signal that ended the run is named.
    ended_by=""
    [ "$name" = signal ] && ended_by=", ended by SIGTERM"
    grep -q -E "^Example host report: ran [0-9.]+ s \(window-less$ended_by, its stop forced\), [0-9]+ main-loop cycles, [0-9]+ logic cycles, exit code 99\.$" "$home/run.txt" \
        || fail "$name: the report does not say the stop was forced"
done
grep -q -F "SIGTERM received" "$home/signal.txt" || fail "the signal was not seen"
grep -q -F "Stop requested by the console." "$home/console.txt" || fail "the console's exit was not seen"
# The log file was finished before the end: the Fatal line in it, and its closing line last.
grep -q -F "The stop did not end within $stop_time s" "$home/signal.log" || fail "the log file lacks the Fatal line"
[ "$(tail -n 1 "$home/signal.log")" = "====== Log file closed properly ======" ] || fail "the log file was not finished: $(tail -n 1 "$home/signal.log")"
echo "held stop runs: all checks passed"
