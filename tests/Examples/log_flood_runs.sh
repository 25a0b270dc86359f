#!/usr/bin/env bash
# Runs the example host window-less on files each of whose entries makes the same message (a scene definition of
# nameless nodes; a glTF model whose animation channels cannot be read), from its command line and through the MCP
# server's openFiles with the SDK client: each message is told a hundred times, then once with how many more there were,
# on the console and in the log file alike, and no run writes 20,000 lines. The same message about distinct files (150
# missing pictures) names each of them; the routes report of 20,000 cameras and microphones lists its first routes only.
# A static entity given more components than an entity holds is told once, before the build reads the first ones only.
#   log_flood_runs.sh <path to OvalisExampleHost> <path to the shipped Showroom.json> <MCP client directory>
set -euo pipefail

host="$1"
showroom="$2"
client="$3"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" jq node python3
export HOME="$home"
[ -d "$client/node_modules/@modelcontextprotocol/sdk" ] || fail "the MCP SDK client is needed in $client (npm ci there)"

# Sizes that a sanitized host reads in a few seconds; told in full, each would print more lines than the bound.
nodes=100000
components=30000
told=100
bound=20000
jq --argjson count "$nodes" '.Nodes += [range($count) | {}]' "$showroom" >"$home/Nameless.json"
jq --argjson count "$components" '.StaticEntities[0].Components = [range($count) as $index | .StaticEntities[0].Components[0]]' "$showroom" \
    >"$home/Components.json"

# check_flood WHAT PREFIX REGEX FIRST LEFT_OUT: the last run (run.txt, journal.log) told the messages of PREFIX (such as
# "[Warning][DefinitionResource]") whose whole text matches REGEX a hundred times, then once that LEFT_OUT more were
# left out, quoting the FIRST of them; neither the console nor the log file holds as many lines as the bound.
check_flood () {
    local what="$1" prefix="$2" regex="$3" first="$4" leftOut="$5"
    local summary="$leftOut more messages of this kind were left out, the first of them: $first"
    local count
    for output in "$home/run.txt" "$home/journal.log"; do
        count="$(wc -l <"$output")"
        [ "$count" -lt "$bound" ] || fail "$what: $(basename "$output") holds $count lines, not fewer than $bound"
    done
    # A console line is the prefix, the text and a blank; the log file holds each text on a line of its own.
    count="$(grep -F "$prefix " "$home/run.txt" | cut -c "$((${#prefix} + 2))-" | grep -c -x -E "$regex " || true)"
    [ "$count" = "$told" ] || fail "$what: the console told '$regex' $count times, not $told"
    count="$(grep -c -x -F "$prefix $summary " "$home/run.txt" || true)"
    [ "$count" = 1 ] || fail "$what: the console told '$prefix $summary' $count times, not once"
    count="$(grep -c -x -E "$regex" "$home/journal.log" || true)"
    [ "$count" = "$told" ] || fail "$what: the log file holds '$regex' $count times, not $told"
    count="$(grep -c -x -F "$summary" "$home/journal.log" || true)"
    [ "$count" = 1 ] || fail "$what: the log file holds '$summary' $count times, not once"
}

run_host () {
    "$host" --window-less --disable-audio --run-for 0 -l "$home/journal.log" "$@" >"$home/run.txt" 2>&1 || fail "the run of $*"
}

nameless="Node without name, skipping."
run_host --scene "$home/Nameless.json"
grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the nameless nodes' scene did not run"
check_flood "$nodes nameless nodes" "[Warning][DefinitionResource]" "${nameless//./\\.}" "$nameless" "$((nodes - told))"

# The entity holds 8 components: the definition tells the copies past them once, before the build, which reads the
# first 8 only (no link is refused, nothing floods).
run_host --scene "$home/Components.json"
grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the components' scene did not run"
crowded="[Warning][DefinitionResource] The entry '/StaticEntities/0' of the scene definition 'Components' declares $components components, more than the 8 an entity carries: only the first 8 are read. "
[ "$(grep -c -x -F "$crowded" "$home/run.txt" || true)" = 1 ] || fail "the $components components on one entity were not told once before the build"
grep -q -F "Unable to add a new component !" "$home/run.txt" && fail "a component past the entity's 8 was built and refused"

# A model opened in the viewer: a glTF triangle whose one animation has 25,000 channels of decreasing key times, each
# dropped with a message that names it.
channels=25000
python3 - "$channels" "$home/Channels.gltf" <<'MODEL'
import base64, json, struct, sys
channels, path = int(sys.argv[1]), sys.argv[2]
data = struct.pack('<9f', 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack('<2f', 1, 0) + struct.pack('<6f', 0, 0, 0, 1, 0, 0)
json.dump({"asset": {"version": "2.0"},
    "buffers": [{"byteLength": len(data), "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 8},
                    {"buffer": 0, "byteOffset": 44, "byteLength": 24}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                  {"bufferView": 1, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
                  {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC3"}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0,
    "animations": [{"channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}] * channels,
                    "samplers": [{"input": 1, "output": 2}]}]}, open(path, "w"))
MODEL
dropped="of the animation 'clip_0' has key times that are not finite and non-decreasing, or data that cannot be read: dropped."
run_host "$home/Channels.gltf"
check_flood "a glTF of $channels unreadable channels" "[Warning][GLTFLoader]" "The channel #[0-9]+ ${dropped//./\\.}" "The channel #$told $dropped" "$((channels - told))"

# A definition whose 150 pictures are each missing from the data stores (the materials name them): the message of one
# call site past its hundred names every missing file still, once, on the console and in the log file.
pictures=150
jq --argjson count "$pictures" '.Stores.Images = [range($count) as $index | {Name: "Picture\($index)", Source: "LocalData", Data: "missing-\($index).png"}]
    | .Stores.Materials += [range($count) as $index | {Name: "Pictured\($index)", Source: "DirectData", Data: {Albedo: {Type: "Texture", Data: {Name: "Picture\($index)"}}}}]' \
    "$showroom" >"$home/Pictures.json"
run_host --scene "$home/Pictures.json"
grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the missing pictures' scene did not run"
for output in "$home/run.txt" "$home/journal.log"; do
    named="$(grep -o -E '"missing-[0-9]+\.png" for .Data. key \(LocalData\) point to an invalid location\.' "$output" | sort -u | wc -l)"
    [ "$named" = "$pictures" ] || fail "$(basename "$output") names $named of the $pictures missing pictures"
    lines="$(grep -c -E '"missing-[0-9]+\.png" for .Data. key \(LocalData\) point to an invalid location\.' "$output" || true)"
    [ "$lines" = "$pictures" ] || fail "$(basename "$output") tells the $pictures missing pictures in $lines lines"
done

# A definition of a camera and a microphone on each of 20,000 nodes: the routes report printed when the scene is enabled
# lists its first routes, then how many more there were, on the console and in the log file alike.
devices=20000
jq --argjson count "$devices" '.Nodes += [range($count) as $index | {Name: "C\($index)", Components: [{Type: "Camera"}]}, {Name: "M\($index)", Components: [{Type: "Microphone"}]}]' \
    "$showroom" >"$home/Devices.json"
run_host --scene "$home/Devices.json"
grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the devices' scene did not run"
for output in "$home/run.txt" "$home/journal.log"; do
    count="$(wc -l <"$output")"
    [ "$count" -lt "$bound" ] || fail "$devices devices: $(basename "$output") holds $count lines, not fewer than $bound"
    for kind in video audio; do
        summary="$(grep -o -E "^	 \.\.\. and [0-9]+ more $kind routes\." "$output" || true)"
        [ "$(echo "$summary" | grep -c .)" = 1 ] || fail "$devices devices: $(basename "$output") does not end its $kind routes once with how many more: '$summary'"
        more="$(echo "$summary" | grep -o -E '[0-9]+')"
        [ "$more" -ge $((devices - told)) ] && [ "$more" -le $((devices + 1 - told)) ] || fail "$devices devices: $more more $kind routes told"
    done
done

# Through MCP: the SDK client opens the nameless nodes' definition with openFiles, waits for its scene, then ends the run.
for attempt in 1 2 3; do
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    "$host" --window-less --disable-audio --enable-mcp="$port" --run-for 120 -l "$home/journal.log" >"$home/run.txt" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        grep -q -F -e "MCP server listening on" -e "The MCP server failed to start" "$home/run.txt" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q -F "MCP server listening on http://127.0.0.1:$port/mcp" "$home/run.txt" && break
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ "$attempt" != 3 ] || fail "the MCP server did not open"
done
node "$client/open-definition.mjs" "http://127.0.0.1:$port/mcp" "$home/Nameless.json" Showroom >"$home/client.txt" 2>&1 \
    || { kill "$pid" 2>/dev/null || true; cat "$home/client.txt" >&2; fail "the MCP client"; }
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "the run opened over MCP ended with $status, not 0"
check_flood "$nodes nameless nodes opened by MCP" "[Warning][DefinitionResource]" "${nameless//./\\.}" "$nameless" "$((nodes - told))"
echo "log flood runs: all checks passed"
