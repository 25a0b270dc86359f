#!/usr/bin/env bash
# Runs the example host on a flat square written here, with a window on a virtual display, and turns and zooms the model
# viewer's orbit camera with xdotool: a left drag of 100 pixels to the right, a capture, three wheel steps down, a second
# capture (the host's timed captures: on this display, keys reach the window only seconds after its start). A run whose
# inputs, or whose model, came too late for its captures (a loaded machine) judges nothing: it is made again on a
# schedule twice, then four times as long. The square faces the camera the drag leaves (yaw 0.785 - 100 x 0.005 = 0.285, pitch 0.3), so
# that every point of it is at the camera's distance and its drawn height follows 1 / distance exactly.
# The captures are checked against the square's corners projected here from the camera the viewer places (the orbit
# position target + D (cos p sin y, sin p, cos p cos y) facing the target, D = 1.2 r / sin(fov / 2) with r the radius of
# the sphere around the square's bounding box, the 50 mm lens on a 36 x 24 mm sensor): each side of the drawn square
# within 2 pixels of the projection (a yaw left at 0.785 moves them by 3 to 12 pixels, one turned the other way to
# 1.285 narrows the square by 60); after the wheel, the sides where the camera 1.2^3 times farther puts them, and the
# square's height 1.2^3 times smaller within 5 % (its edges are rasterised to whole pixels: +-1 of the 128 and 74 rows
# it covers, under 1.5 % each).
#   viewer_orbit_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" convert Xvfb xdotool python3
export HOME="$home"
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
start_virtual_display

config="$home/.config/example.ovalis.examplehost"
mkdir -p "$config"
echo '{"Core":{"Viewers":{"Background":""},"Video":{"Window":{"Width":320,"Height":240}}}}' > "$config/settings.json"

# The camera after the drag, the square's OBJ and its projection (all in the script's own numbers).
projection () {
    python3 - "$@" <<'PYTHON'
import math, sys

yaw, pitch, width, height = 0.285, 0.3, 320, 240
fov = 2 * math.atan(12.0 / 50.0)
toCamera = [math.cos(pitch) * math.sin(yaw), math.sin(pitch), math.cos(pitch) * math.cos(yaw)]
right = [math.cos(yaw), 0.0, -math.sin(yaw)]
up = [toCamera[1] * right[2] - toCamera[2] * right[1], toCamera[2] * right[0] - toCamera[0] * right[2], toCamera[0] * right[1] - toCamera[1] * right[0]]
# Counter-clockwise seen from the camera (the viewer culls back faces).
corners = [[0.5 * (s * r + t * u) for r, u in zip(right, up)] for s, t in ((-1, -1), (1, -1), (1, 1), (-1, 1))]

if sys.argv[1] == "obj":
    for corner in corners:
        print("v %.7f %.7f %.7f" % tuple(corner))
    print("f 1 2 3 4")
    sys.exit(0)

zoom = float(sys.argv[2])
extents = [max(c[axis] for c in corners) - min(c[axis] for c in corners) for axis in range(3)]
radius = 0.5 * math.sqrt(sum(e * e for e in extents))
distance = 1.2 * radius / math.sin(fov / 2) * zoom
eye = [distance * c for c in toCamera]
forward = [-c for c in toCamera]
tangent = math.tan(fov / 2)
columns, rows = [], []
for corner in corners:
    relative = [p - e for p, e in zip(corner, eye)]
    depth = sum(r * f for r, f in zip(relative, forward))
    columns.append((1 + sum(r * a for r, a in zip(relative, right)) / (depth * tangent * width / height)) * 0.5 * width)
    rows.append((1 - sum(r * a for r, a in zip(relative, up)) / (depth * tangent)) * 0.5 * height)
print("%.2f %.2f %.2f %.2f" % (min(columns), min(rows), max(columns), max(rows)))
PYTHON
}

projection obj > "$home/square.obj"
captures="$home/.local/share/example.ovalis.examplehost/captures"

# Waits (10 s at most) until the host's log holds that many lines with the text.
await_log () {
    for _ in $(seq 100); do
        [ "$(grep -cF "$1" "$home/out.txt" || true)" -ge "$2" ] && return 0
        kill -0 "$host_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$home/out.txt" >&2
    fail "the host did not log \"$1\" ($2)"
}

# Waits until the captures directory holds that many files.
await_captures () {
    for _ in $(seq 200); do
        [ "$(find "$captures" -name '*.png' 2>/dev/null | wc -l)" -ge "$1" ] && return 0
        sleep 0.05
    done
    fail "no capture $1 in time"
}

# Whether an input sent until now reached the host's frames in time for its capture at that many seconds after the
# start seen in its log: the log is read every 0.1 s, and the events, the logics cycle and the frame take the margin.
in_time_for () {
    python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) - float(sys.argv[2]) + 0.1 <= float(sys.argv[3]) - 0.2 else 1)" "$EPOCHREALTIME" "$started" "$1"
}

# One run of the host: the drag before the first capture (press at (110, 120), move 100 pixels to the right,
# release), the wheel between the two captures, on a schedule scaled by the argument. It ends with 2 when an input
# came too late for its capture on a loaded machine: such a run judges nothing and is made again, later.
orbit_run () {
    local scale="$1"
    first="$(python3 -c "print(1.2 * $scale)")"
    second="$(python3 -c "print(2.2 * $scale)")"
    rm -rf "$captures"
    : >"$home/out.txt"
    "$host" "$home/square.obj" --screenshot-at "$first" --screenshot-at "$second" --run-for "$(python3 -c "print(2.5 * $scale)")" >"$home/out.txt" 2>&1 &
    host_pid=$!

    await_log "The application successfully started." 1
    started="$EPOCHREALTIME"
    local window
    window="$(xdotool search --sync --onlyvisible --pid "$host_pid" | head -n 1)"
    [ -n "$window" ] || fail "no window of the host"

    local late=0
    [ "$(find "$captures" -name '*.png' 2>/dev/null | wc -l)" -eq 0 ] || late=1
    xdotool mousemove --window "$window" --sync 110 120 mousedown 1 mousemove --window "$window" --sync 210 120 mouseup 1
    in_time_for "$first" || late=1
    await_captures 1
    for _ in 1 2 3; do
        xdotool click 5
    done
    { [ "$(find "$captures" -name '*.png' | wc -l)" -eq 1 ] && in_time_for "$second"; } || late=1

    wait "$host_pid" || { cat "$home/out.txt" >&2; fail "the run failed"; }

    if [ "$late" -ne 0 ]; then
        echo "The inputs came too late for the captures at $first and $second s: the run is made again, later."
        return 2
    fi

    turned="$(sed -n "s/^Screenshot at $first s: //p" "$home/out.txt")"
    zoomed="$(sed -n "s/^Screenshot at $second s: //p" "$home/out.txt")"
    for file in "$turned" "$zoomed"; do
        [ -f "$file" ] || { cat "$home/out.txt" >&2; fail "no capture at '$file'"; }
    done

    # A frame holding nothing but the clear colour above the notifier's band came before the model was shown.
    if [ "$(convert "$turned" -crop 320x216+0+0 +repage -fuzz 1% -trim -format '%w' info: 2>/dev/null)" -le 1 ]; then
        echo "The model was not shown yet at $first s: the run is made again, later."
        return 2
    fi
}

status=2
for scale in 1 2 4; do
    status=0
    orbit_run "$scale" || status=$?
    [ "$status" -eq 2 ] || break
done
[ "$status" -eq 0 ] || fail "the inputs or the model came too late for the captures three times, the last at $first and $second s"

# The drawn square's sides: the bounds of what differs from the clear colour, above the notifier's band of 24 rows at
# the bottom of the frame (the notice "Viewing 'square.obj'." is still shown; the square stays above it).
drawn () {
    convert "$1" -crop 320x216+0+0 +repage -fuzz 1% -trim -format '%X %Y %w %h\n' info: | tr -d '+' | { read -r x y w h; echo "$x $y $((x + w - 1)) $((y + h - 1))"; }
}

check_sides () {
    local label="$1" capture="$2" zoom="$3"
    read -r left top right bottom < <(drawn "$capture")
    read -r expectedLeft expectedTop expectedRight expectedBottom < <(projection bounds "$zoom")
    echo "$label: drawn $left $top $right $bottom, projected $expectedLeft $expectedTop $expectedRight $expectedBottom"
    python3 -c "import sys; d = [float(v) for v in sys.argv[1:5]]; p = [float(v) for v in sys.argv[5:9]]; p = [p[0], p[1], p[2] - 1, p[3] - 1]; sys.exit(0 if all(abs(a - b) <= 2 for a, b in zip(d, p)) else 1)" \
        "$left" "$top" "$right" "$bottom" "$expectedLeft" "$expectedTop" "$expectedRight" "$expectedBottom" \
        || fail "$label: the drawn square ($left $top $right $bottom) is not where the camera's projection puts it ($expectedLeft $expectedTop $expectedRight $expectedBottom)"
    echo "$((bottom - top + 1))"
}

check_sides "after the drag" "$turned" 1 >"$home/turned.txt" || { cat "$home/turned.txt"; exit 1; }
check_sides "after three wheel steps down" "$zoomed" 1.728 >"$home/zoomed.txt" || { cat "$home/zoomed.txt"; exit 1; }
cat "$home/turned.txt" "$home/zoomed.txt" | grep -v '^[0-9]*$'
near="$(tail -n 1 "$home/turned.txt")"
far="$(tail -n 1 "$home/zoomed.txt")"
python3 -c "import sys; ratio = float(sys.argv[1]) / float(sys.argv[2]); sys.exit(0 if abs(ratio - 1.728) <= 0.05 * 1.728 else 1)" "$near" "$far" \
    || fail "the square's height went from $near to $far rows, not 1.2^3 times smaller within 5 %"
echo "The drag and the wheel placed the camera: the square's height went from $near to $far rows."
