#!/usr/bin/env bash
# Runs the example host window-less on pictures of a few megabytes that declare billions of pixels (picture_bombs.py:
# PNG RGB, 1-bit and palette, JPEG grey and colour, run-length Targa and Radiance, deflated TIFF, and sparse raw Targa,
# Radiance and TIFF of 2.7 to 3.6 GB), each given alone on its command line: each is refused from its header naming the
# file, its dimensions and the pixel budget; the run ends with 1 within 30 s under 600 MB (three times that sanitized),
# never by a signal. The same pictures, a WebP and six KTX2 whose zstd level inflates to 1 GiB, as the textures of one
# glTF: the model opens (0) without them, each told. Six small textures of a glTF whose pictures' budget holds three:
# three refused naming the model and the budget. Over MCP, openFiles of a picture answers the refusal and of the glTF
# opens it, the host running on until the exit tool.
#   picture_budget_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
bombs="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/picture_bombs.py"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" python3 convert curl jq
export HOME="$home"
# A crash's core lands in the run's directory.
cd "$home"
[ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is needed"

# A sanitized host holds its shadow and quarantine beside what it reads.
scale=1
ldd "$host" | grep -q -E 'lib(a|t)san' && scale=3
budget=134217728

# run_measured BOUND_MB ARGUMENTS...: runs the host on the arguments (run.txt), with its status, seconds and peak;
# fails past 30 s or past the bound.
run_measured () {
    local bound="$1"
    shift
    status=0
    local start
    start="$(date +%s%N)"
    timeout 60 /usr/bin/time -f %M -o "$home/peak.txt" "$host" -W --disable-audio "$@" >"$home/run.txt" 2>&1 || status=$?
    seconds=$(( ($(date +%s%N) - start) / 1000000000 ))
    peak="$(tail -n 1 "$home/peak.txt")"
    echo "$*: status $status in $seconds s, peak $(( peak / 1024 )) MiB"
    print_crash_stacks "$host" "$status" "$home"
    [ "$seconds" -lt 30 ] || fail "$* took $seconds s (at most 30)"
    [ "$peak" -lt $(( bound * scale * 1000000 / 1024 )) ] || fail "$* peaked at $peak KiB (under $(( bound * scale )) MB)"
}

# Kind | side | file | the reader's tag.
pictures="$(cat <<'CASES'
png-rgb|32768|rgb.png|FileFormatPNG
png-rgb|30000|rgb30000.png|FileFormatPNG
png-1bit|32768|bits.png|FileFormatPNG
png-palette|30000|palette.png|FileFormatPNG
jpeg-grey|32768|grey.jpg|FileFormatJpeg
jpeg-rgb|30000|colour.jpg|FileFormatJpeg
tga-rle|32768|runs.tga|FileFormatTarga
tga-rle|30000|runs30000.tga|FileFormatTarga
hdr-rle|30000|runs.hdr|FileFormatHDR
tiff-deflate|30000|deflated.tiff|FileFormatTIFF
tga-raw|30000|raw.tga|FileFormatTarga
hdr-raw|30000|raw.hdr|FileFormatHDR
tiff-raw|30000|raw.tiff|FileFormatTIFF
CASES
)"

refusal () { echo "The picture '$1' is $2x$2 ($(( $2 * $2 )) pixels), above the budget of $budget pixels (Core/Import/ImageMaxPixels), refused !"; }

while IFS='|' read -r kind side file tag; do
    python3 "$bombs" "$kind" "$side" "$home/$file" || fail "making $file"
    run_measured 600 --run-for 5 "$home/$file"
    [ "$status" = 1 ] || fail "$file ended with $status, not 1"
    grep -q -F "[Error][PixelFactory::$tag] $(refusal "$home/$file" "$side")" "$home/run.txt" || fail "$file was not refused naming its dimensions and the budget"
    grep -q -F "[Error][ImageViewer] Unable to read the image file '$home/$file' !" "$home/run.txt" || fail "$file was not told unreadable"
done <<<"$pictures"

# As the textures of one glTF: the model opens without them. Six KTX2 of 16384 x 16384 RGBA, each a zstd frame of 1 GiB.
python3 "$bombs" webp 16383 "$home/lossless.webp" || fail "making the WebP"
textures=(rgb.png palette.png grey.jpg runs.tga lossless.webp)
for index in 1 2 3 4 5 6; do
    python3 "$bombs" ktx2-zstd 16384 "$home/level$index.ktx2" || fail "making the KTX2"
    textures+=("level$index.ktx2")
done
python3 "$bombs" gltf "${#textures[@]}" "$home/Bombs.gltf" "${textures[@]}" || fail "making the glTF"
run_measured 600 --run-for 3 "$home/Bombs.gltf"
[ "$status" = 0 ] || fail "the glTF of refused textures ended with $status, not 0"
grep -q -F "[Info][Core] Opened 1 of the 1 file(s) given." "$home/run.txt" || fail "the glTF of refused textures did not open"
check_textures () {
    for file in rgb.png palette.png grey.jpg runs.tga; do
        side=32768
        case "$file" in palette.png) side=30000 ;; esac
        grep -q -F "$(refusal "$home/$file" "$side")" "$1" || fail "the texture $file was not refused ($2)"
    done
    grep -q -F "[Error][PixelFactory::FileFormatWebP] $(refusal "$home/lossless.webp" 16383)" "$1" || fail "the WebP texture was not refused ($2)"
    for index in 1 2 3 4 5 6; do
        grep -q -F "[Error][KTX2Decoder] $(refusal "$home/level$index.ktx2" 16384)" "$1" || fail "the KTX2 texture $index was not refused ($2)"
    done
    told="$(grep -c -F "goes on without its failed dependency" "$1" || true)"
    [ "$told" = "${#textures[@]}" ] || fail "$told textures told going on without their picture, not ${#textures[@]} ($2)"
}
check_textures "$home/run.txt" "command line"

# The pictures of one model within their budget: six textures of 1 MiB as RGBA, a budget of 3 MiB.
for index in 1 2 3 4 5 6; do
    convert -size 512x512 "gradient:red-blue" "$home/small$index.png" || fail "making the small textures"
done
python3 "$bombs" gltf 6 "$home/Small.gltf" small1.png small2.png small3.png small4.png small5.png small6.png || fail "making the glTF of small textures"
"$host" -W --disable-audio --run-for 0 --command 'Core.SettingsService.set("Core/Import/ModelImagesMaxBytes", 3145728)' >"$home/run.txt" 2>&1 \
    || fail "setting the pictures' budget"
run_measured 600 --run-for 3 "$home/Small.gltf"
[ "$status" = 0 ] || fail "the glTF of six small textures ended with $status, not 0"
refused="$(grep -c -F "needs 1048576 bytes, and the pictures of '$home/Small.gltf' hold 3145728 bytes already: together above their budget of 3145728 bytes (Core/Import/ModelImagesMaxBytes), refused !" "$home/run.txt" || true)"
[ "$refused" = 3 ] || fail "$refused of the six small textures refused by the model's budget, not 3"
"$host" -W --disable-audio --run-for 0 --command 'Core.SettingsService.set("Core/Import/ModelImagesMaxBytes", 1073741824)' >"$home/run.txt" 2>&1 \
    || fail "setting the pictures' budget back"

# Over MCP: the refusal is the answer, and the host runs on.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
endpoint="http://127.0.0.1:$port/mcp"
/usr/bin/time -f %M -o "$home/peak.txt" "$host" -W --disable-audio --run-for 60 --enable-mcp "$port" >"$home/mcp.txt" 2>&1 &
pid=$!
wait_for_line "$home/mcp.txt" "MCP server listening on $endpoint" "$pid" || fail "the MCP server did not listen on $endpoint"
request () {
    curl -s --max-time 30 -H 'Content-Type: application/json' -H 'Accept: application/json, text/event-stream' \
        -H 'MCP-Protocol-Version: 2025-11-25' -d "$1" "$endpoint"
}
open_files () {
    request "{\"jsonrpc\": \"2.0\", \"id\": 2, \"method\": \"tools/call\", \"params\": {\"name\": \"openFiles\", \"arguments\": {\"filepaths\": [\"$1\"]}}}"
}
request '{"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "curl", "version": "1"}}}' \
    | jq -e '.result.serverInfo.name == "ovalis-engine"' >/dev/null || fail "initialize"
request '{"jsonrpc": "2.0", "method": "notifications/initialized"}' >/dev/null
answer="$(open_files "$home/rgb.png")"
jq -e --arg text "$(refusal "$home/rgb.png" 32768)" '.result.isError == true and (.result.content[0].text | contains($text))' <<<"$answer" >/dev/null \
    || fail "openFiles of the PNG answered $answer"
answer="$(open_files "$home/Bombs.gltf")"
jq -e '.result.isError == false' <<<"$answer" >/dev/null || fail "openFiles of the glTF answered $answer"
wait_for_line "$home/mcp.txt" "level6.ktx2" "$pid" || fail "the glTF's textures were not read over MCP"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the host ended after the pictures opened over MCP"
request '{"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "exit", "arguments": {}}}' >/dev/null
status=0
wait "$pid" || status=$?
cp "$home/mcp.txt" "$home/run.txt"
print_crash_stacks "$host" "$status" "$home"
[ "$status" = 0 ] || fail "the run driven over MCP ended with $status, not 0"
check_textures "$home/mcp.txt" "MCP"
peak="$(tail -n 1 "$home/peak.txt")"
echo "over MCP: status $status, peak $(( peak / 1024 )) MiB"
[ "$peak" -lt $(( 600 * scale * 1000000 / 1024 )) ] || fail "the run driven over MCP peaked at $peak KiB (under $(( 600 * scale )) MB)"
echo "picture budget runs: all checks passed"
