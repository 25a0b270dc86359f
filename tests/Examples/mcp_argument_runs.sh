#!/usr/bin/env bash
# Runs the example host window-less with its MCP server and calls its tools over loopback with curl, as an AI client
# that guesses does: a guessed argument's name is refused naming every unknown one, the parameter meant and the
# parameters the tool takes ("sceneName" for "name", "files" for "filepaths", "color" for "red", "green" and "blue"); a
# string for an integer is said to be a string; openFiles' schema says "filepaths" is required; openFiles of a
# definition that warns answers what it warned of after its outcome; a setting's misspelt key is refused with the key
# meant; a definition opened beside the running scene names the call that makes room; the exit tool ends the run with 0.
#   mcp_argument_runs.sh <path to OvalisExampleHost> <path to the shipped Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" curl jq python3
export HOME="$home"
# A crash's core lands in the run's directory.
cd "$home"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
endpoint="http://127.0.0.1:$port/mcp"
# The exit tool ends the run; --run-for bounds it if a call goes wrong.
"$host" --window-less --run-for 120 --enable-mcp "$port" >"$home/run.txt" 2>&1 &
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

# One tool call; prints the answer's result.
call () {
    request "{\"jsonrpc\": \"2.0\", \"id\": 2, \"method\": \"tools/call\", \"params\": {\"name\": \"$1\", \"arguments\": $2}}"
}

# Tool | arguments | the refusal's text.
scene="The tool takes: name (string, required), boundary (float, required), cameraNode (string, required), camX (float, required), camY (float, required), camZ (float, required), backgroundName (string), groundMaterial (string)."
highlight="The tool takes: red (float, required), green (float, required), blue (float, required), width (float, required), hiddenOpacity (float, required)."
while IFS='|' read -r tool arguments text; do
    text="${text//@SCENE@/$scene}"
    text="${text//@HIGHLIGHT@/$highlight}"
    answer="$(call "$tool" "$arguments")"
    jq -e --arg text "[Error] $text" '.result.isError == true and .result.content[0].text == $text' <<<"$answer" >/dev/null \
        || fail "$tool($arguments) answered $answer, not '$text'"
done <<'CASES'
SceneManager_createScene|{"sceneName": "Main", "boundary": 50, "cameraNode": "Cam", "camX": 0, "camY": 1.5, "camZ": 4}|Unknown argument 'sceneName': did you mean 'name' ? @SCENE@
SceneManager_createScene|{"name": "Main", "boundary": 50, "camera": "Cam", "camX": 0, "camY": 1.5, "camZ": 4}|Unknown argument 'camera': did you mean 'cameraNode' ? @SCENE@
SceneManager_createScene|{"name": "Main", "boundary": 50, "cameraNode": "Cam", "camX": 0, "camY": 1.5, "camZ": 4, "extra": 1}|Unknown argument 'extra'. @SCENE@
SceneManager_createScene|{"sceneName": "Main", "size": 50, "camera": "Cam", "position": [0, 1.5, 4]}|Unknown argument 'camera': did you mean 'cameraNode' ? Unknown argument 'position'. Unknown argument 'sceneName': did you mean 'name' ? Unknown argument 'size'. @SCENE@
openFiles|{"files": ["/nowhere.json"]}|Unknown argument 'files': did you mean 'filepaths' ? The tool takes: filepaths (string array, required).
openFiles|{"path": "/nowhere.json"}|Unknown argument 'path': did you mean 'filepaths' ? The tool takes: filepaths (string array, required).
SceneManager_setHighlightStyle|{"color": [1, 0, 0], "w": 2, "hiddenOpacity": 0}|Unknown argument 'color': did you mean 'red', 'green' and 'blue' ? Unknown argument 'w': did you mean 'width' ? @HIGHLIGHT@
SceneManager_setHighlightStyle|{"r": 1, "g": 0, "b": 0, "width": 2, "hiddenOpacity": 0}|Unknown argument 'b': did you mean 'blue' ? Unknown argument 'g': did you mean 'green' ? Unknown argument 'r': did you mean 'red' ? @HIGHLIGHT@
Arguments_get|{"index": "800"}|Argument 'index' expects an integer, got the string '800'.
openFiles|{}|openFiles(): give at least one file path.
CASES

# The schemas say what is required: a client calling openFiles with {} could have known.
request '{"jsonrpc": "2.0", "id": 5, "method": "tools/list", "params": {}}' >"$home/tools.json"
jq -e '.result.tools[] | select(.name == "openFiles") | .inputSchema.required == ["filepaths"] and .inputSchema.properties.filepaths.minItems == 1' "$home/tools.json" >/dev/null \
    || fail "openFiles' schema does not require its filepaths: $(jq -c '.result.tools[] | select(.name == "openFiles") | .inputSchema' "$home/tools.json")"
request '{"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "SceneManager_listScenes", "arguments": {}}}' \
    | jq -e '.result.content[0].text == "Scenes : \n"' >/dev/null || fail "a refused call made a scene"

# A definition that warns: the answer says it was taken, then how many warnings and the first of them.
jq '.ExtraData.Lights[0].Intensity = -5 | .ExtraData.Orbit.Distance = -4 | .Nodes[0].Position = [1, 2, 3, 4]' "$showroom" >"$home/Warned.json"
answer="$(call openFiles "{\"filepaths\": [\"$home/Warned.json\"]}")"
jq -e --arg home "$home" '.result.isError != true
    and .result.content[0].text == "1 of 1 file(s) taken by the opening pipeline."
    and (.result.content[1].text | test("^\\[Warning\\] The opening told [0-9]+ warning\\(s\\) or error\\(s\\)"))
    and ([.result.content[].text] | any(. == "[Warning] The key '\''/ExtraData/Lights/0/Intensity'\'' in \"" + $home + "/Warned.json\" must be a finite number of at least 0 ! Using the default (1)."))
    and ([.result.content[].text] | any(. == "[Warning] The key '\''/Nodes/0/Position'\'' in the scene definition '\''Warned'\'' of \"" + $home + "/Warned.json\" must be an array of three finite numbers, not of 4 ! Using the first three ([1, 2, 3])."))
    and (.result.content | length <= 12)' <<<"$answer" >/dev/null || fail "openFiles of a definition that warns answered $answer"

# A setting's misspelt key: refused with the key meant (the scene read it), nothing saved.
answer="$(call Settings_set '{"key": "Core/Graphics/ShadowMaping/MemoryBudget", "value": 512}')"
jq -e '.result.isError == true and .result.content[0].text == "[Error] Setting '\''Core/Graphics/ShadowMaping/MemoryBudget'\'' not updated: nothing reads this key, did you mean '\''Core/Graphics/ShadowMapping/MemoryBudget'\'' ?"' <<<"$answer" >/dev/null \
    || fail "Settings_set of a misspelt key answered $answer"

# Another definition beside the running scene: the refusal names the call that makes room.
cp "$showroom" "$home/Second.json"
answer="$(call openFiles "{\"filepaths\": [\"$home/Second.json\"]}")"
jq -e '.result.isError == true and (.result.content[0].text | contains("(disable the active scene first) ! No command disables a scene: delete it with Core.SceneManagerService.deleteScene(Showroom) (the MCP tool SceneManager_deleteScene), then open the file again."))' <<<"$answer" >/dev/null \
    || fail "openFiles beside the running scene answered $answer"

request '{"jsonrpc": "2.0", "id": 4, "method": "tools/call", "params": {"name": "exit", "arguments": {}}}' >/dev/null
status=0
wait "$pid" || status=$?
print_crash_stacks "$host" "$status" "$home"
[ "$status" = 0 ] || fail "the run ended with $status, not 0"
echo "MCP argument runs: all checks passed"
