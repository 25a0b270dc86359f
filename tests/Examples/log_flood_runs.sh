#!/usr/bin/env bash
# Runs the example host window-less on scene definitions each of whose entries makes the same message (nameless nodes; a
# static entity given more components than an entity holds), from its command line and through the MCP server's
# openFiles with the SDK client: each message is told a hundred times, then once with how many more there were, on the
# console and in the log file alike, and no run writes 20,000 lines.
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

# check_flood WHAT MESSAGE LEFT_OUT: the last run (run.txt, journal.log) told the Warning or Error MESSAGE (its console
# line) a hundred times and its summary once, and wrote fewer lines than the bound.
check_flood () {
    local what="$1" message="$2" leftOut="$3"
    local prefix="${message%%] *}]"
    local text="${message#*] }"
    local summary="$prefix $leftOut more messages of this kind were left out, the first of them: $text"
    local count
    for output in "$home/run.txt" "$home/journal.log"; do
        count="$(wc -l <"$output")"
        [ "$count" -lt "$bound" ] || fail "$what: $(basename "$output") holds $count lines, not fewer than $bound"
    done
    count="$(grep -c -x -F "$message " "$home/run.txt" || true)"
    [ "$count" = "$told" ] || fail "$what: the console told '$message' $count times, not $told"
    count="$(grep -c -x -F "$summary " "$home/run.txt" || true)"
    [ "$count" = 1 ] || fail "$what: the console told '$summary' $count times, not once"
    # The log file holds each message on a line of its own, below its header.
    count="$(grep -c -x -F "$text" "$home/journal.log" || true)"
    [ "$count" = "$told" ] || fail "$what: the log file holds '$text' $count times, not $told"
    count="$(grep -c -x -F "${summary#"$prefix "}" "$home/journal.log" || true)"
    [ "$count" = 1 ] || fail "$what: the log file holds its summary $count times, not once"
}

run_host () {
    "$host" --window-less --disable-audio --run-for 0 -l "$home/journal.log" "$@" >"$home/run.txt" 2>&1 || fail "the run of $*"
    grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "the scene of $* did not run"
}

run_host --scene "$home/Nameless.json"
check_flood "$nodes nameless nodes" "[Warning][DefinitionResource] Node without name, skipping." "$((nodes - told))"

# The entity holds 8 components: each copy past them is refused with the same error.
run_host --scene "$home/Components.json"
check_flood "$components components on one entity" "[Error][AbstractEntity] Unable to add a new component !" "$((components - 8 - told))"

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
check_flood "$nodes nameless nodes opened by MCP" "[Warning][DefinitionResource] Node without name, skipping." "$((nodes - told))"
echo "log flood runs: all checks passed"
