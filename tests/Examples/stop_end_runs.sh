#!/usr/bin/env bash
# Runs the example host as a user runs it (window-less, the shipped defaults) and stops it three ways that used to hold
# the stop, checking that the report's exit code is the process's each time:
#   request: a server on loopback that accepts and never answers; over MCP (curl) one NetAPIClient_get is cancelled
#     (its ticket ends as Cancelled at once), a second one is on the wire when the exit tool stops the run: the run
#     ends with 0 within 10 s, the call reported as cancelled by the stop;
#   signal: SIGTERM ends a plain run with 0, and the report says the signal ended it;
#   stalled: the host's output goes into a 4 KiB pipe whose reader stops reading once the host has started (a paused
#     pager), then SIGTERM: the stop waits on the console, and the forced end does not: it ends with 99 within 25 s of
#     the signal, the log file's last lines naming what the stop gave up waiting for.
#   stop_end_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" curl jq python3
export HOME="$home"
# A crash's core lands in the run's directory.
cd "$home"

free_port () { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
now_ms () { echo $(( $(date +%s%N) / 1000000 )); }

# The report's exit code (the last report line of the run's output).
report_code () { grep -E '^Example host report: ' "$1" | tail -n 1 | sed -E 's/.*exit code (-?[0-9]+)\.$/\1/'; }

# --- request ---------------------------------------------------------------------------------------------------------
silent_port="$(free_port)"
# Accepts every connection, reads what comes and never answers; one line per connection accepted.
python3 -u - "$silent_port" >"$home/silent.txt" 2>&1 <<'SERVER' &
import socket, sys, threading
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(16)
print("listening", flush=True)
def hold(connection):
    while connection.recv(65536):
        pass
while True:
    connection, _ = listener.accept()
    print("accepted", flush=True)
    threading.Thread(target=hold, args=(connection,), daemon=True).start()
SERVER
silent_pid=$!
trap 'kill "$silent_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 100); do grep -q listening "$home/silent.txt" && break; sleep 0.05; done
grep -q listening "$home/silent.txt" || fail "the silent server did not listen"

port="$(free_port)"
endpoint="http://127.0.0.1:$port/mcp"
"$host" -W --disable-audio --run-for 600 --enable-mcp "$port" -l "$home/request.log" >"$home/run.txt" 2>&1 &
pid=$!
wait_for_line "$home/run.txt" "MCP server listening on $endpoint" "$pid" || fail "the MCP server did not listen on $endpoint"

# One JSON-RPC request of the session; prints the answer.
request () {
    curl -s --max-time 10 -H 'Content-Type: application/json' -H 'Accept: application/json, text/event-stream' \
        -H 'MCP-Protocol-Version: 2025-11-25' -d "$1" "$endpoint"
}
# Calls a tool with its arguments (JSON); prints the text of its answer.
call () {
    request "{\"jsonrpc\": \"2.0\", \"id\": 2, \"method\": \"tools/call\", \"params\": {\"name\": \"$1\", \"arguments\": $2}}" | jq -r '.result.content[0].text'
}
request '{"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "curl", "version": "1"}}}' \
    | jq -e '.result.serverInfo.name == "ovalis-engine"' >/dev/null || fail "initialize"
request '{"jsonrpc": "2.0", "method": "notifications/initialized"}' >/dev/null

url="https://127.0.0.1:$silent_port/x"
answer="$(call NetAPIClient_get "{\"url\": \"$url\"}")"
[[ "$answer" == *"Ticket #1."* ]] || fail "the first get answered '$answer'"
wait_for_line "$home/silent.txt" accepted "$pid" || fail "the first call did not reach the server"
# A cancel interrupts the call on the wire: its ticket ends at once (the call's own time-out is 30 s).
asked=$(now_ms)
answer="$(call NetAPIClient_cancel '{"ticket": 1}')"
[[ "$answer" == *"Ticket abandoned; a call already on the wire is interrupted (its connection closed), its response is dropped."* ]] || fail "the cancel answered '$answer'"
status_text=""
for _ in $(seq 100); do
    status_text="$(call NetAPIClient_status '{"ticket": 1}')"
    jq -e '.status == "Cancelled"' <<<"$status_text" >/dev/null 2>&1 && break
    sleep 0.05
done
jq -e '.status == "Cancelled" and .inFlight == 0' <<<"$status_text" >/dev/null || fail "the cancelled ticket reads $status_text"
cancel_ms=$(( $(now_ms) - asked ))
[ "$cancel_ms" -lt 3000 ] || fail "the cancelled call took $cancel_ms ms to end"

answer="$(call NetAPIClient_get "{\"url\": \"$url\"}")"
[[ "$answer" == *"Ticket #2."* ]] || fail "the second get answered '$answer'"
for _ in $(seq 200); do [ "$(grep -c accepted "$home/silent.txt")" -ge 2 ] && break; sleep 0.05; done
[ "$(grep -c accepted "$home/silent.txt")" -ge 2 ] || fail "the second call did not reach the server"
asked=$(now_ms)
request '{"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "exit", "arguments": {}}}' >/dev/null || true
status=0
wait "$pid" || status=$?
request_ms=$(( $(now_ms) - asked ))
print_crash_stacks "$host" "$status" "$home"
[ "$status" = 0 ] || fail "request: the stop ended with $status, not 0"
[ "$request_ms" -lt 10000 ] || fail "request: the stop took $request_ms ms (at most 10 s)"
grep -q -F "'$url' (ticket #2) failed: Cancelled (the service stops: the call was interrupted)." "$home/run.txt" \
    || fail "request: the call on the wire was not reported as cancelled by the stop"
! grep -q -F "(ticket #1) failed" "$home/run.txt" || fail "request: the cancelled call was reported as failed"
grep -q -E "^Example host report: ran [0-9.]+ s \(window-less\), [0-9]+ main-loop cycles, [0-9]+ logic cycles, exit code 0\.$" "$home/run.txt" \
    || fail "request: the report is missing or wrong"
[ "$(report_code "$home/run.txt")" = "$status" ] || fail "request: the report's code is not the process's $status"
echo "request: exit $status, cancel in $cancel_ms ms, stop in $request_ms ms"

# --- signal ----------------------------------------------------------------------------------------------------------
"$host" -W --disable-audio --run-for 600 >"$home/run.txt" 2>&1 &
pid=$!
wait_for_line "$home/run.txt" "Started: the worker pool runs " "$pid" || fail "signal: the host did not start"
asked=$(now_ms)
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
signal_ms=$(( $(now_ms) - asked ))
print_crash_stacks "$host" "$status" "$home"
[ "$status" = 0 ] || fail "signal: the stop ended with $status, not 0"
grep -q -E "^Example host report: ran [0-9.]+ s \(window-less, ended by SIGTERM\), [0-9]+ main-loop cycles, [0-9]+ logic cycles, exit code 0\.$" "$home/run.txt" \
    || fail "signal: the report does not say that SIGTERM ended the run"
[ "$(report_code "$home/run.txt")" = "$status" ] || fail "signal: the report's code is not the process's $status"
echo "signal: exit $status in $signal_ms ms"

# --- stalled ---------------------------------------------------------------------------------------------------------
# The harness owns the pipe: it reads until the host has started, stops reading (the pipe fills as the stop traces),
# signals the host and times its end. It prints "status elapsed-ms" and keeps what it read in stalled.txt.
python3 - "$host" "$home" <<'HARNESS' >"$home/stalled.status"
import fcntl, os, signal, subprocess, sys, time
host, home = sys.argv[1], sys.argv[2]
read_end, write_end = os.pipe()
fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
child = subprocess.Popen([host, "-W", "--disable-audio", "--run-for", "600", "-l", os.path.join(home, "stalled.log")],
                         stdout=write_end, stderr=write_end, stdin=subprocess.DEVNULL, cwd=home)
os.close(write_end)
seen = b""
deadline = time.monotonic() + 60
while b"Started: the worker pool runs " not in seen and time.monotonic() < deadline:
    chunk = os.read(read_end, 65536)
    if not chunk:
        break
    seen += chunk
with open(os.path.join(home, "stalled.txt"), "wb") as kept:
    kept.write(seen)
# The reader stops here: the pipe is not read again until the host has ended.
time.sleep(0.5)
asked = time.monotonic()
child.send_signal(signal.SIGTERM)
try:
    status = child.wait(timeout=90)
except subprocess.TimeoutExpired:
    child.kill()
    status = child.wait()
print(status, int((time.monotonic() - asked) * 1000))
HARNESS
cp "$home/stalled.txt" "$home/run.txt"
read -r status stalled_ms <"$home/stalled.status"
grep -q -F "Started: the worker pool runs " "$home/stalled.txt" || fail "stalled: the host did not start"
[ "$status" = 99 ] || fail "stalled: the stop ended with $status, not 99 (after $stalled_ms ms)"
[ "$stalled_ms" -lt 25000 ] || fail "stalled: the forced end took $stalled_ms ms (at most 25 s)"
# The log file was finished: the line naming what the stop gave up waiting for, then its closing line.
tail -n 6 "$home/stalled.log" >"$home/run.txt"
grep -q -F "The stop did not end within 20 s : it gave up waiting for " "$home/run.txt" || fail "stalled: the log's last lines do not say what the stop gave up waiting for"
[ "$(tail -n 1 "$home/stalled.log")" = "====== Log file closed properly ======" ] || fail "stalled: the log file was not finished"
echo "stalled: exit $status in $stalled_ms ms"
echo "stop end runs: all checks passed"
