#!/usr/bin/env bash
# Runs the example host window-less on the files a model names and on the counts and sounds a file declares, each given
# alone on its command line the way a user gives it:
# - a .gltf whose buffer declares 8 GiB beside a sparse 8 GiB .bin, and one whose 2 GiB .bin holds a 36-byte triangle:
#   refused naming the .bin and the cap (Core/Import/GLTFMaxFileSize);
# - a .gltf of a 900 MB buffer whose triangle lies in its first 36 bytes, beside an 8 GiB buffer that nothing reads:
#   opened, having read 36 bytes (peak under 600 MB);
# - a .gltf whose texture names a sparse 8 GiB picture: opened without it, the picture refused naming it;
# - an 8 GiB sparse .usda, an MD5 mesh declaring 20 million joints in 20 MB, an FBX of one empty node: refused;
# - sox's 8-channel 96 kHz FLAC of 340 s (three of them on one line too) and an AU header that puts its samples past
#   the file's end, with OpenAL Soft's wave backend and with --disable-audio: refused from their headers.
# Each refusal ends the run with 1 within 10 s (30 s for a model's files) and its peak resident memory stays under 600 MB
# (three times that in a sanitized build). Then three stereo FLAC files of 200 s at 96 kHz, decoded off the main loop:
# the run ends with 0 and its main loop keeps cycling while they decode.
#   model_file_cap_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" python3 sox
export HOME="$home"
[ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is needed"

# A sanitized host holds its shadow and quarantine beside what it reads.
scale=1
ldd "$host" | grep -q -E 'lib(a|t)san' && scale=3

# OpenAL Soft writes what it plays into a file: the runs with sound need no sound card.
printf '[general]\ndrivers = wave\n[wave]\nfile = %s\n' "$home/played.wav" >"$home/alsoft.conf"

python3 - "$home" <<'MAKE'
import json, os, struct, sys
home = sys.argv[1]
positions = struct.pack('<9f', 0, 0, 0, 1, 0, 0, 0, 1, 0)
def model(name, buffers, extra=None):
    document = {"asset": {"version": "2.0"}, "buffers": [{"byteLength": length, "uri": uri} for uri, length in buffers],
                "bufferViews": [{"buffer": 0, "byteLength": 36}],
                "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}],
                "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0}
    document.update(extra or {})
    json.dump(document, open(os.path.join(home, name), "w"))
def sparse(name, size, head=b""):
    with open(os.path.join(home, name), "wb") as out:
        out.write(head)
    os.truncate(os.path.join(home, name), size)
GiB = 1 << 30
model("big8.gltf", [("big8.bin", 8 * GiB)]); sparse("big8.bin", 8 * GiB, positions)
model("tri2.gltf", [("tri2.bin", 2 * GiB)]); sparse("tri2.bin", 2 * GiB, positions)
model("near.gltf", [("near.bin", 900 << 20), ("unused.bin", 8 * GiB)]); sparse("near.bin", 900 << 20, positions); sparse("unused.bin", 8 * GiB)
uv = struct.pack('<6f', 0, 0, 1, 0, 0, 1)
model("pic.gltf", [("pic.bin", 60)], {
    "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                  {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}],
    "images": [{"uri": "big.png"}], "textures": [{"source": 0}],
    "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": 0}]}]})
open(os.path.join(home, "pic.bin"), "wb").write(positions + uv)
sparse("big.png", 8 * GiB, b"\x89PNG\r\n\x1a\n")
# A header, then one comment line that never ends: a reader that maps and scans it reads 8 GiB.
sparse("big.usda", 8 * GiB, b"#usda 1.0\n#")
with open(os.path.join(home, "joints.md5mesh"), "w") as out:
    out.write('MD5Version 10\ncommandline ""\nnumJoints 20000000\nnumMeshes 1\njoints {\n"a" -1 ( 0 0 0 ) ( 0 0 0 )\n}\n')
    out.write("//" + "x" * 20000000 + "\n")
with open(os.path.join(home, "nothing.fbx"), "w") as out:
    out.write('; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n'
              'GlobalSettings:  {\n\tVersion: 1000\n}\nDefinitions:  {\n\tVersion: 100\n\tCount: 1\n\tObjectType: "Model" {\n\t\tCount: 1\n\t}\n}\n'
              'Objects:  {\n\tModel: 1000, "Model::Empty", "Null" {\n\t\tVersion: 232\n\t}\n}\nConnections:  {\n\tC: "OO",1000,0\n}\n')
MAKE

sox -n -r 96000 -c 8 -b 16 "$home/eight.flac" trim 0 340
cp "$home/eight.flac" "$home/eight2.flac"
cp "$home/eight.flac" "$home/eight3.flac"
# An AU file of 2,000 samples whose header puts them at 1 GiB (its big-endian data offset, at byte 4).
sox -n -r 8000 -c 1 -b 16 "$home/small.au" synth 0.25 sine 440
python3 - "$home" <<'PATCH'
import sys
home = sys.argv[1]
data = bytearray(open(home + "/small.au", "rb").read())
data[4:8] = (1 << 30).to_bytes(4, "big")
open(home + "/offset.au", "wb").write(data)
PATCH
au_bytes="$(stat -c %s "$home/offset.au")"

# Sound (wave: OpenAL Soft's wave backend, none: --disable-audio) | arguments | status | text the run holds | at most s.
while IFS='|' read -r sound arguments expected text bound; do
    status=0
    options=(-W --run-for 3)
    environment=(ALSOFT_CONF="$home/alsoft.conf")
    [ "$sound" = none ] && options+=(--disable-audio)
    start="$(date +%s%N)"
    # shellcheck disable=SC2086
    env "${environment[@]}" timeout 60 /usr/bin/time -f %M -o "$home/peak.txt" "$host" "${options[@]}" $arguments >"$home/run.txt" 2>&1 || status=$?
    seconds=$(( ($(date +%s%N) - start) / 1000000000 ))
    peak="$(tail -n 1 "$home/peak.txt")"
    echo "$sound $arguments: status $status in $seconds s, peak $(( peak / 1024 )) MiB"
    print_crash_stacks "$host" "$status" "$PWD"
    [ "$status" = "$expected" ] || fail "$arguments ($sound) ended with $status, not $expected"
    [ "$seconds" -lt "$bound" ] || fail "$arguments ($sound) took $seconds s (at most $bound)"
    [ "$peak" -lt $(( 600 * scale * 1000000 / 1024 )) ] || fail "$arguments ($sound) peaked at $peak KiB (under $(( 600 * scale )) MB)"
    grep -q -F "$text" "$home/run.txt" || fail "$arguments ($sound) did not tell '$text'"
done <<CASES
none|$home/big8.gltf|1|[Error][GLTFLoader] The glTF buffer '$home/big8.bin' is 8589934592 bytes, above the cap of 1073741824 bytes (Core/Import/GLTFMaxFileSize), refused !|30
none|$home/tri2.gltf|1|[Error][GLTFLoader] The glTF buffer '$home/tri2.bin' is 2147483648 bytes, above the cap of 1073741824 bytes (Core/Import/GLTFMaxFileSize), refused !|30
none|$home/near.gltf|0|[Info][Core] Opened 1 of the 1 file(s) given.|30
none|$home/pic.gltf|0|[Error][GLTFLoader] The glTF image '$home/big.png' is 8589934592 bytes, above the cap of 536870912 bytes, refused !|30
none|$home/big.usda|1|[Error][USDLoader] The USD file '$home/big.usda' is 8589934592 bytes, above the cap of 268435456 bytes, refused !|30
none|$home/joints.md5mesh|1|loadMD5(), fewer joint lines than declared !|10
none|$home/nothing.fbx|1|[Error][ModelViewer] The file '$home/nothing.fbx' holds nothing to show (no mesh, no instance set), refused !|10
wave|$home/eight.flac|1|the file holds 8 channels, more than the 2 its player takes (refused before decoding) !|10
none|$home/eight.flac|1|[Error][Core] None of the file(s) given could be opened !|10
wave|$home/eight.flac $home/eight2.flac $home/eight3.flac|1|[Info][Core] Opened 0 of the 3 file(s) given.|10
wave|$home/offset.au|1|the AU header puts its samples at byte 1073741824, past the end of the file's $au_bytes bytes !|10
none|$home/offset.au|1|[Error][Core] None of the file(s) given could be opened !|10
CASES

# Three long files that the player takes: decoded on the music container's loading threads, the main loop cycling.
sox -n -r 96000 -c 2 -b 16 "$home/long1.flac" synth 200 sine 440 vol 0.3
cp "$home/long1.flac" "$home/long2.flac"
cp "$home/long1.flac" "$home/long3.flac"
status=0
ALSOFT_CONF="$home/alsoft.conf" timeout 60 "$host" -W --run-for 5 "$home/long1.flac" "$home/long2.flac" "$home/long3.flac" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "three long FLAC files ended with $status, not 0"
cycles="$(grep -o -E '[0-9]+ main-loop cycles' "$home/run.txt" | tail -n 1 | cut -d ' ' -f 1)"
[ -n "$cycles" ] || fail "the host's report was not found"
echo "three long FLAC files: $cycles main-loop cycles in 5 s"
[ "$cycles" -ge 50 ] || fail "the main loop cycled $cycles times in 5 s while three files decoded (at least 50)"
echo "Files a model names capped before they are read, declared counts and sounds refused from what the file holds"
