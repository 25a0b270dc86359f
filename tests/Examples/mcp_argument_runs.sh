#!/usr/bin/env bash
# Runs the example host window-less with its MCP server and calls SceneManager_createScene over loopback with curl, as
# a client that guessed a parameter's name does: the call is refused naming the parameter meant ("sceneName" for
# "name"), an argument close to none keeps the plain refusal, no scene is made, and the exit tool ends the run with 0.
#   mcp_argument_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" curl jq python3
export HOME="$home"
# A crash's core lands in the run's directory.
cd "$home"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
endpoint="http://127.0.0.1:$port/mcp"
# The exit tool ends the run; --run-for bounds it if a call goes wrong.
"$host" --window-less --run-for 20 --enable-mcp "$port" >"$home/run.txt" 2>&1 &
pid=$!
for _ in $(seq 200); do
    grep -q -F "MCP server listening on $endpoint" "$home/run.txt" && break
    kill -0 "$pid" 2>/dev/null || fail "the host ended before its MCP server listened"
    sleep 0.05
done
grep -q -F "MCP server listening on $endpoint" "$home/run.txt" || fail "the MCP server did not listen on $endpoint"

# One JSON-RPC request of the session; prints the answer's result.
request () {
    curl -s --max-time 10 -H 'Content-Type: application/json' -H 'Accept: application/json, text/event-stream' \
        -H 'MCP-Protocol-Version: 2025-11-25' -d "$1" "$endpoint"
}
request '{"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "curl", "version": "1"}}}' \
    | jq -e '.result.serverInfo.name == "ovalis-engine"' >/dev/null || fail "initialize"
request '{"jsonrpc": "2.0", "method": "notifications/initialized"}' >/dev/null

# Arguments | the refusal's text.
while IFS='|' read -r arguments text; do
    answer="$(request "{\"jsonrpc\": \"2.0\", \"id\": 2, \"method\": \"tools/call\", \"params\": {\"name\": \"SceneManager_createScene\", \"arguments\": $arguments}}")"
    jq -e --arg text "[Error] $text The tool takes: name (string, required)" '.result.isError == true and (.result.content[0].text | startswith($text))' <<<"$answer" >/dev/null \
        || fail "createScene($arguments) answered $answer, not '$text'"
done <<'CASES'
{"sceneName": "Main", "boundary": 50, "cameraNode": "Cam", "camX": 0, "camY": 1.5, "camZ": 4}|Unknown argument 'sceneName': did you mean 'name' ?
{"name": "Main", "boundary": 50, "camera": "Cam", "camX": 0, "camY": 1.5, "camZ": 4}|Unknown argument 'camera': did you mean 'cameraNode' ?
{"name": "Main", "boundary": 50, "cameraNode": "Cam", "camX": 0, "camY": 1.5, "camZ": 4, "extra": 1}|Unknown argument 'extra'.
CASES
request '{"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "SceneManager_listScenes", "arguments": {}}}' \
    | jq -e '.result.content[0].text == "Scenes : \n"' >/dev/null || fail "a refused call made a scene"

request '{"jsonrpc": "2.0", "id": 4, "method": "tools/call", "params": {"name": "exit", "arguments": {}}}' >/dev/null
status=0
wait "$pid" || status=$?
print_crash_stacks "$host" "$status" "$home"
[ "$status" = 0 ] || fail "the run ended with $status, not 0"
echo "MCP argument runs: all checks passed"
