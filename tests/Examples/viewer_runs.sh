#!/usr/bin/env bash
# Runs the example host on a model file given on its command line (box.obj of assimp's test models) with a window on a
# virtual display, captures a presented frame, and checks the capture with ImageMagick: the box is framed at the centre
# of the frame (within 5 %), takes 30 to 95 % of its height, lit but not saturated, its top face (lit by the key light
# from above) at least 10 % brighter than its +X and +Z faces, which agree within 5 % (the viewer's lights and camera
# are symmetric about the plane x = z), and the border keeps the clear colour. Then a large compressed glTF framed whole,
# files that do not open, WAD maps, and a photograph in the image viewer.
#   viewer_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" convert Xvfb

model=/usr/share/assimp/models/OBJ/box.obj
[ -f "$model" ] || fail "$model is missing: scripts/setup.sh installs assimp-testmodels"

export HOME="$home"
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
start_virtual_display

# A small window and the shipped viewer settings: the model stands before the engine's own sky box "GreenLandscape",
# which no store holds. The viewer looks down on the model, so every corner of the frame shows its green land: neither
# black nor white, green above red and blue (the capture waits for the notice "Viewing" to go).
config="$home/.config/example.ovalis.examplehost"
mkdir -p "$config"
echo '{"Core":{"Video":{"Window":{"Width":320,"Height":240}}}}' > "$config/settings.json"

cp "$model" "$home/box.obj"
"$host" "$home/box.obj" --screenshot-at 4.5 --run-for 5 >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; fail "the run with the shipped settings failed"; }
grep -F "Scene '+ModelViewer' loaded !" "$home/out.txt" >/dev/null || fail "the model viewer scene was not enabled"
grep -F "No skybox resource named" "$home/out.txt" >&2 && fail "the default sky box was not found"
capture="$(sed -n 's/^Screenshot at [0-9.]* s: //p' "$home/out.txt" | head -n 1)"
[ -n "$capture" ] && [ -f "$capture" ] || { cat "$home/out.txt" >&2; fail "no capture with the shipped settings was printed"; }
read -r width height < <(convert "$capture" -format '%w %h\n' info:)
for corner in "0,0" "$((width - 1)),0" "0,$((height - 1))" "$((width - 1)),$((height - 1))"; do
    read -r red green blue < <(convert "$capture" -format "%[fx:round(255*p{$corner}.r)] %[fx:round(255*p{$corner}.g)] %[fx:round(255*p{$corner}.b)]\n" info:)
    echo "The corner $corner shows $red, $green, $blue."
    [ "$green" -gt 20 ] && [ "$green" -lt 250 ] && [ "$green" -gt "$red" ] && [ "$green" -gt "$blue" ] \
        || fail "the corner $corner of the viewer's frame is not the green land ($red, $green, $blue)"
done

# The framing is measured on what differs from the clear colour: from here on the viewer draws no background, and the
# border of the frame is the clear colour.
echo '{"Core":{"Video":{"Window":{"Width":320,"Height":240}},"Viewers":{"Background":""}}}' > "$config/settings.json"
"$host" "$home/box.obj" --screenshot-at 4.5 --run-for 5 >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; fail "the run failed"; }
grep -F "[Info][Core] Opened 1 of the 1 file(s) given." "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "the file argument was not opened"; }
grep -F "Scene '+ModelViewer' loaded !" "$home/out.txt" >/dev/null || fail "the model viewer scene was not enabled"
grep -F "Invalid argument" "$home/out.txt" >&2 && fail "the file argument was warned of as an invalid argument"

capture="$(sed -n 's/^Screenshot at [0-9.]* s: //p' "$home/out.txt" | head -n 1)"
[ -n "$capture" ] && [ -f "$capture" ] || { cat "$home/out.txt" >&2; fail "no capture was printed"; }
echo "The capture went to $capture"

read -r width height < <(convert "$capture" -format '%w %h\n' info:)

# Fails unless every pixel of the outer rows and columns of a capture is the clear colour (black within 2/255).
border_is_clear () {
    local capture="$1" what="$2" edge brightest
    for edge in "${width}x1+0+0" "${width}x1+0+$((height - 1))" "1x${height}+0+0" "1x${height}+$((width - 1))+0"; do
        brightest="$(convert "$capture" -crop "$edge" +repage -colorspace Gray -format '%[fx:round(maxima*255)]' info:)"
        [ "$brightest" -le 2 ] || fail "$what at the edge $edge of the frame (brightest $brightest)"
    done
}

# The border keeps the clear colour.
border_is_clear "$capture" "the box's frame is not the clear colour"

# The drawn box: the bounds of what differs from the clear colour.
read -r boxWidth boxHeight boxX boxY < <(convert "$capture" -fuzz 1% -trim -format '%w %h %X %Y\n' info: | tr -d '+')
centreX=$((2 * boxX + boxWidth))
centreY=$((2 * boxY + boxHeight))
[ $((100 * (centreX > width ? centreX - width : width - centreX))) -le $((2 * 5 * width)) ] || fail "the box is off centre horizontally ($boxWidth x $boxHeight at $boxX, $boxY)"
[ $((100 * (centreY > height ? centreY - height : height - centreY))) -le $((2 * 5 * height)) ] || fail "the box is off centre vertically ($boxWidth x $boxHeight at $boxX, $boxY)"
[ $((100 * boxHeight)) -ge $((30 * height)) ] && [ $((100 * boxHeight)) -le $((95 * height)) ] || fail "the box takes $boxHeight of $height rows"

# Lit within range: neither black nor white.
brightest="$(convert "$capture" -colorspace Gray -format '%[fx:round(maxima*255)]' info:)"
[ "$brightest" -ge 40 ] && [ "$brightest" -lt 250 ] || fail "the box's brightest pixel is $brightest"

# The faces. The viewer orbits at yaw 0.785 (about pi/4) and pitch 0.3 around the box's centre: the box's silhouette is
# symmetric about its centre column, which is the near vertical edge; +Z is seen on the left of that edge, +X on its right
# (the camera's right is (cos yaw, 0, -sin yaw)), and the top face spans the upper fifth of the column (its near corner
# drops by sin(0.3) of the box's height seen beneath it). Each face is read as the mean of a 5 x 5 window well inside it.
faceLevel () {
    local x=$(( boxX + boxWidth * $1 / 100 - 2 )) y=$(( boxY + boxHeight * $2 / 100 - 2 ))
    convert "$capture" -crop "5x5+$x+$y" +repage -colorspace Gray -format '%[fx:round(mean*255)]' info:
}
top="$(faceLevel 50 10)"
plusZ="$(faceLevel 25 55)"
plusX="$(faceLevel 75 55)"
echo "Face levels: top $top, +Z $plusZ, +X $plusX."
[ "$plusX" -gt 0 ] && [ "$plusZ" -gt 0 ] || fail "a side face is black (+X $plusX, +Z $plusZ)"
[ $((100 * top)) -ge $((110 * plusX)) ] && [ $((100 * top)) -ge $((110 * plusZ)) ] || fail "the top face ($top) is not 10 % brighter than the +X ($plusX) and +Z ($plusZ) faces"
difference=$(( plusX > plusZ ? plusX - plusZ : plusZ - plusX ))
smaller=$(( plusX < plusZ ? plusX : plusZ ))
[ $((100 * difference)) -le $((5 * smaller)) ] || fail "the +X ($plusX) and +Z ($plusZ) faces differ by more than 5 %"

echo "The box is framed: $boxWidth x $boxHeight at $boxX, $boxY of $width x $height."

# A large compressed glTF, the 2CylinderEngine sample (about 750 m wide) through gltfpack -cc (meshopt-compressed and
# quantised) and as the package's Draco-compressed copy, is framed whole: its silhouette touches no edge of the frame,
# and it takes at least a fifth of the frame's width.
command -v gltfpack >/dev/null 2>&1 || fail "gltfpack is missing: scripts/setup.sh installs it"
engine=/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb
draco=/usr/share/assimp/models/glTF2/draco
[ -f "$engine" ] && [ -f "$draco/2CylinderEngine.gltf" ] || fail "the 2CylinderEngine samples are missing: scripts/setup.sh installs assimp-testmodels"
gltfpack -i "$engine" -o "$home/engine.glb" -cc >/dev/null || fail "gltfpack could not compress $engine"
mkdir "$home/draco"
cp "$draco/2CylinderEngine.gltf" "$draco/2CylinderEngine.bin" "$home/draco/"
for compressed in "$home/engine.glb" "$home/draco/2CylinderEngine.gltf"; do
    "$host" "$compressed" --screenshot-at 4.5 --run-for 5 >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; fail "the run of $compressed failed"; }
    capture="$(sed -n 's/^Screenshot at [0-9.]* s: //p' "$home/out.txt" | head -n 1)"
    [ -n "$capture" ] && [ -f "$capture" ] || { cat "$home/out.txt" >&2; fail "no capture of $compressed was printed"; }
    border_is_clear "$capture" "$compressed is cut"
    read -r engineWidth engineHeight engineX engineY < <(convert "$capture" -fuzz 1% -trim -format '%w %h %X %Y\n' info: | tr -d '+')
    [ $((5 * engineWidth)) -ge "$width" ] || fail "$compressed takes only $engineWidth of $width columns"
    echo "$compressed is framed whole: $engineWidth x $engineHeight at $engineX, $engineY."
done

# Files that do not open are not counted as opened, and a run given only such files fails: a missing model, a GLB cut
# after its header, a text named .glb, a sparse GLB of 64 GiB (refused on its size, never read) and an FBX whose embedded
# texture has one byte outside base64 (refused with that reason before the importer runs).
head -c 64 /usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb > "$home/cut.glb"
echo "not a model" > "$home/text.glb"
truncate -s 64G "$home/huge.glb"
cp /usr/share/assimp/models/FBX/box_orphant_embedded_texture.fbx "$home/damaged.fbx"
printf '\xF6' | dd of="$home/damaged.fbx" bs=1 seek=28148 conv=notrunc status=none
status=0
"$host" "$home/missing.glb" "$home/cut.glb" "$home/text.glb" "$home/huge.glb" "$home/damaged.fbx" --window-less --run-for 0 >"$home/out.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$home/out.txt" >&2; fail "a run of files that do not open ended with $status, not 1"; }
grep -F "[Info][Core] Opened 0 of the 5 file(s) given." "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "the failed files were counted as opened"; }
grep -F "The FBX '$home/damaged.fbx' has an embedded content that is not base64 (a byte 0xF6 outside the base64 alphabet at offset 28148), refused !" "$home/out.txt" >/dev/null \
    || { cat "$home/out.txt" >&2; fail "the damaged FBX was not refused before assimp read it"; }
grep -F "The glTF '$home/huge.glb' is 68719476736 bytes, above the cap of 1073741824 bytes (Core/Import/GLTFMaxFileSize), refused !" "$home/out.txt" >/dev/null \
    || { cat "$home/out.txt" >&2; fail "the 64 GiB file was not refused on its size"; }
grep -F "None of the file(s) given could be opened !" "$home/out.txt" >/dev/null || fail "the failure was not told"

# A mesh file the model viewer takes but whose geometry fails to load (off the main thread, after the viewer's call)
# fails the run as well, the reader's reason told after the file's name: a face past the vertices, a text of no vertex.
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 999999999\n' > "$home/far.obj"
printf 'this is no model\nat all\n' > "$home/junk.obj"
for case in "far.obj|face references an out-of-range index !" "junk.obj|there is no vertex definition in the OBJ file."; do
    file="${case%%|*}" reason="${case#*|}"
    status=0
    (cd "$home" && "$host" "$home/$file" --window-less --run-for 0) >"$home/out.txt" 2>&1 || status=$?
    [ "$status" -eq 1 ] || { cat "$home/out.txt" >&2; print_crash_stacks "$host" "$status" "$home"; fail "a run of $file, whose geometry does not load, ended with $status, not 1"; }
    grep -F "[Info][Core] Opened 0 of the 1 file(s) given." "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "$file was counted as opened"; }
    grep -F "Unable to load the model '$home/$file': Unable to load geometry from '$home/$file' ! " "$home/out.txt" | grep -F "$reason" >/dev/null \
        || { cat "$home/out.txt" >&2; fail "the failure of $file was not told with its reason"; }
done

# One good file among bad ones opens, and the run succeeds.
"$host" "$home/cut.glb" "$home/box.obj" --window-less --run-for 0 >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; fail "a run with one good file failed"; }
grep -F "[Info][Core] Opened 1 of the 2 file(s) given." "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "one of two files was not counted"; }

# FBX files that end assimp's reader end only the importer's process: the issue's reproducer (", a*b*c" after the
# embedded content makes assimp free twice), ", T" there (assimp asks for more than the importer's memory limit) and the
# file cut inside its content are each refused naming the file, and the good file after them opens.
python3 - "$home" <<'PY'
import sys
home = sys.argv[1]
data = open('/usr/share/assimp/models/FBX/box_orphant_embedded_texture.fbx', 'rb').read()
key = data.index(b'Content:')
end = data.index(b'"', data.index(b'"', key) + 1) + 1
open(f'{home}/reproducer.fbx', 'wb').write(data[:end] + b', a*b*c' + data[end:])
open(f'{home}/token.fbx', 'wb').write(data[:end] + b', T' + data[end:])
open(f'{home}/cut.fbx', 'wb').write(data[:end - 100])
PY
"$host" "$home/reproducer.fbx" "$home/token.fbx" "$home/cut.fbx" "$home/box.obj" --window-less --run-for 0 >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; fail "the run with FBX files that end assimp failed"; }
grep -F "[Info][Core] Opened 1 of the 4 file(s) given." "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "the good file after the damaged FBX files was not opened"; }
grep -F "The FBX '$home/reproducer.fbx' ended the importer (signal 6 SIGABRT), refused !" "$home/out.txt" >/dev/null \
    || { cat "$home/out.txt" >&2; fail "the reproducer was not refused as ending the importer"; }
grep -F "The FBX '$home/token.fbx' asked the importer for more memory than its limit of " "$home/out.txt" >/dev/null \
    || { cat "$home/out.txt" >&2; fail "the FBX that asks for too much memory was not refused on the importer's limit"; }
grep -F "The FBX '$home/cut.fbx' has an embedded content that is not base64 (an unterminated string" "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "the cut FBX was not refused"; }
rm "$home/reproducer.fbx" "$home/token.fbx" "$home/cut.fbx"

# freedoom2.wad given to the host opens its first map in the model viewer; a sparse WAD above 256 MiB before it is
# refused on its size alone.
wad=/usr/share/games/doom/freedoom2.wad
[ -f "$wad" ] || fail "$wad is missing: scripts/setup.sh installs freedoom"
cp "$wad" "$home/freedoom2.wad"
truncate -s 268435457 "$home/huge.wad"
"$host" "$home/huge.wad" "$home/freedoom2.wad" --window-less --run-for 0 >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; fail "the WAD run failed"; }
grep -F "[Info][Core] Opened 1 of the 2 file(s) given." "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "freedoom2.wad was not opened"; }
grep -F "[Info][WADLoader] Map MAP01 materialized: " "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "MAP01 was not materialized"; }
grep -F "The WAD file '$home/huge.wad' is 268435457 bytes, above the cap of 268435456 bytes, refused !" "$home/out.txt" >/dev/null \
    || { cat "$home/out.txt" >&2; fail "the sparse WAD was not refused on its size"; }
rm "$home/freedoom2.wad" "$home/huge.wad"

# freedoom1.wad's first map, as a user opens it: exposed from its own plan's metering (its unlit surfaces' emission at
# their sectors' light levels, placed at the automatic exposure's key; at one over its emission half of freedoom's
# first maps came out under 0.03) and seen from above, its plan filling the frame: the drawn region spans at least 80 %
# of the frame's height or width, touches no edge, and the frame's mean luma is at least 0.03, with its brightest pixel
# below white.
wad=/usr/share/games/doom/freedoom1.wad
[ -f "$wad" ] || fail "$wad is missing: scripts/setup.sh installs freedoom"
cp "$wad" "$home/freedoom1.wad"
"$host" "$home/freedoom1.wad" --screenshot-at 4.5 --run-for 5 >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; fail "the freedoom1.wad run failed"; }
capture="$(sed -n 's/^Screenshot at [0-9.]* s: //p' "$home/out.txt" | head -n 1)"
[ -n "$capture" ] && [ -f "$capture" ] || { cat "$home/out.txt" >&2; fail "no capture of freedoom1.wad was printed"; }
border_is_clear "$capture" "the map is cut"
read -r mapWidth mapHeight mapX mapY < <(convert "$capture" -fuzz 1% -trim -format '%w %h %X %Y\n' info: | tr -d '+')
[ $((100 * mapHeight)) -ge $((80 * height)) ] || [ $((100 * mapWidth)) -ge $((80 * width)) ] || fail "the map takes only $mapWidth x $mapHeight of $width x $height"
read -r meanLuma brightestLuma < <(convert "$capture" -colorspace Gray -format '%[fx:mean] %[fx:round(maxima*255)]\n' info:)
echo "freedoom1.wad's first map: $mapWidth x $mapHeight at $mapX, $mapY; mean luma $meanLuma, brightest $brightestLuma."
awk -v m="$meanLuma" 'BEGIN { exit !(m >= 0.03) }' || fail "the map is nearly black (mean luma $meanLuma)"
[ "$brightestLuma" -lt 255 ] || fail "the map is drawn white (brightest $brightestLuma)"
rm "$home/freedoom1.wad"

# A photograph given to the host (assimp's IMAGE2.jpg, 800 x 608): the viewer waits for its quad's load to end, and
# the picture is framed with the file's aspect and shown the right way up: what was drawn correlates with ImageMagick's
# resize of the file to the drawn size better than with its mirror image upside down, and its mean level is the file's
# within 2/255 (a picture decoded from sRGB once too often shows half as bright).
picture=/usr/share/assimp/models/3DS/IMAGE2.jpg
[ -f "$picture" ] || fail "$picture is missing: scripts/setup.sh installs assimp-testmodels"
cp "$picture" "$home/IMAGE2.jpg"
"$host" "$home/IMAGE2.jpg" --screenshot-at 4.5 --run-for 5 >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; fail "the picture's run failed"; }
grep -F "[Info][Core] Opened 1 of the 1 file(s) given." "$home/out.txt" >/dev/null || { cat "$home/out.txt" >&2; fail "the picture was not opened"; }
capture="$(sed -n 's/^Screenshot at [0-9.]* s: //p' "$home/out.txt" | head -n 1)"
[ -n "$capture" ] && [ -f "$capture" ] || { cat "$home/out.txt" >&2; fail "no capture of the picture was printed"; }
read -r pictureWidth pictureHeight pictureX pictureY < <(convert "$capture" -fuzz 1% -trim -format '%w %h %X %Y\n' info: | tr -d '+')
# 800 / 608 within 3 %.
[ $((100 * 608 * pictureWidth)) -ge $((97 * 800 * pictureHeight)) ] && [ $((100 * 608 * pictureWidth)) -le $((103 * 800 * pictureHeight)) ] \
    || fail "the picture is drawn $pictureWidth x $pictureHeight, not with the file's aspect"
convert "$capture" -crop "${pictureWidth}x${pictureHeight}+${pictureX}+${pictureY}" +repage "$home/shown.png"
convert "$picture" -resize "${pictureWidth}x${pictureHeight}!" "$home/expected.png"
convert "$home/expected.png" -flip "$home/flipped.png"
upright="$(compare -metric NCC "$home/shown.png" "$home/expected.png" null: 2>&1 || true)"
flipped="$(compare -metric NCC "$home/shown.png" "$home/flipped.png" null: 2>&1 || true)"
echo "The picture is drawn $pictureWidth x $pictureHeight; correlation upright $upright, upside down $flipped."
awk -v u="$upright" -v f="$flipped" 'BEGIN { exit !(u > 0.6 && u > f + 0.3) }' || fail "the picture is not shown the right way up (correlation $upright, upside down $flipped)"
shownLevel="$(convert "$home/shown.png" -format '%[fx:255*mean]' info:)"
fileLevel="$(convert "$home/expected.png" -format '%[fx:255*mean]' info:)"
echo "The picture's mean level is $shownLevel on screen, $fileLevel in the file."
awk -v s="$shownLevel" -v e="$fileLevel" 'BEGIN { d = s - e; exit !(d <= 2 && d >= -2) }' || fail "the picture's mean level is $shownLevel on screen against $fileLevel in the file"
