#!/usr/bin/env bash
# Runs the example host as a user runs it (the shipped defaults, a fresh home) on an OBJ file large enough that its load
# outlasts the stop, and stops it while the file loads, four ways at once (a host each): SIGTERM, the console's "exit"
# and the end that --run-for sets, window-less, and the window's close (WM_DELETE_WINDOW, as a window manager sends it)
# on a virtual display. Each stop cancels the load (the reader tells its read cancelled), ends with 0 within 10 s of the
# moment it was asked, says no Error, and leaves the user's settings.json written. Then a glTF of 50 meshes, which the
# model viewer reads whole on the main thread before the main loop turns again, is signalled as its opening begins: the
# opening is cancelled (told once), the run ends with 0 within 10 s, the settings written.
#   load_stop_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" socat python3 Xvfb xdotool
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
start_virtual_display

# The most a stop may take past the moment it was asked.
bound_ms=10000
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# A flat grid of 1.44 million quads (about 55 MB): its read takes seconds, longer than the stops below wait.
python3 - "$home/grid.obj" <<'PYTHON'
import sys

n = 1200
with open(sys.argv[1], "w") as f:
    for j in range(n + 1):
        f.write("".join("v %d.5 0 %d.25\n" % (i, j) for i in range(n + 1)))
    for j in range(n):
        base = j * (n + 1) + 1
        f.write("".join("f %d %d %d %d\n" % (base + i, base + i + 1, base + i + n + 2, base + i + n + 1) for i in range(n)))
PYTHON

# close_window WINDOW: sends the window the close request of the window manager's protocol.
close_window () {
    python3 - "$1" <<'PYTHON'
import ctypes, sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
event = Event()
event.client.type = 33
event.client.window = int(sys.argv[1])
event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event))
x11.XFlush(display)
PYTHON
}

# The same grid in 50 meshes of 24 rows, as a glTF (positions and indices in one buffer beside it).
python3 - "$home/grid.gltf" <<'PYTHON'
import json, os, struct, sys

n, parts, out = 1200, 50, sys.argv[1]
rows = n // parts
chunks, views, accessors, meshes, offset = [], [], [], [], 0
for p in range(parts):
    positions = b"".join(struct.pack("<3f", i, 0.0, j + p * rows) for j in range(rows + 1) for i in range(n + 1))
    indices = b"".join(struct.pack("<6I", j * (n + 1) + i, (j + 1) * (n + 1) + i, j * (n + 1) + i + 1, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i, (j + 1) * (n + 1) + i + 1)
                       for j in range(rows) for i in range(n))
    for data, target in ((positions, 34962), (indices, 34963)):
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(data), "target": target})
        chunks.append(data)
        offset += len(data)
    accessors.append({"bufferView": 2 * p, "componentType": 5126, "count": (rows + 1) * (n + 1), "type": "VEC3", "min": [0, 0, p * rows], "max": [n, 0, (p + 1) * rows]})
    accessors.append({"bufferView": 2 * p + 1, "componentType": 5125, "count": rows * n * 6, "type": "SCALAR"})
    meshes.append({"primitives": [{"attributes": {"POSITION": 2 * p}, "indices": 2 * p + 1}]})
with open(out + ".bin", "wb") as f:
    f.write(b"".join(chunks))
with open(out, "w") as f:
    json.dump({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": list(range(parts))}], "nodes": [{"mesh": p} for p in range(parts)], "meshes": meshes,
               "buffers": [{"uri": os.path.basename(out) + ".bin", "byteLength": offset}], "bufferViews": views, "accessors": accessors}, f)
PYTHON

# load_stop_run NAME ARGUMENTS...: starts the host in its own home on the grid, waits until the file is opened (its
# geometry still loading), then stops it the way NAME says; writes "status elapsed-ms" (from the moment the stop was
# asked) to NAME.status.
load_stop_run () {
    local name="$1" run_home="$home/$1" pid status=0 asked
    shift
    local -a mode=(-W)
    [ "$name" != window ] || mode=()
    mkdir -p "$run_home/runtime"
    chmod 700 "$run_home/runtime"
    # A stop that never ends is killed long past the bound, and fails the checks.
    HOME="$run_home" XDG_RUNTIME_DIR="$run_home/runtime" \
        timeout -s KILL 120 "$host" "${mode[@]}" --disable-audio "$@" "$home/grid.obj" >"$home/$name.txt" 2>&1 &
    pid=$!
    case "$name" in
        # --run-for 2 asks for the stop 2 s after the start, while the grid loads.
        run-for) wait_for_line "$home/$name.txt" "Started: the worker pool runs " "$pid" || true
                 sleep 2 ;;
        *) wait_for_line "$home/$name.txt" "Opened 1 of the 1 file(s) given." "$pid" || true ;;
    esac
    asked=$(date +%s%N)
    case "$name" in
        signal) kill -TERM "$pid" ;;
        console) printf 'exit\n' | socat -t 3 - "TCP:127.0.0.1:$port" >/dev/null 2>&1 || true ;;
        # The window is the host's, the child of timeout.
        window) close_window "$(timeout 20 xdotool search --sync --onlyvisible --pid "$(cut -d ' ' -f 1 "/proc/$pid/task/$pid/children")" | head -n 1)" ;;
        run-for) ;;
    esac
    wait "$pid" || status=$?
    echo "$status $(( ($(date +%s%N) - asked) / 1000000 ))" >"$home/$name.status"
}

# The virtual display runs in the background too: the runs are awaited by their own ids.
runs=()
load_stop_run signal --run-for 600 & runs+=($!)
load_stop_run console --run-for 600 --enable-remote-console "$port" & runs+=($!)
load_stop_run run-for --run-for 2 & runs+=($!)
load_stop_run window --run-for 600 & runs+=($!)
wait "${runs[@]}"

for name in signal console run-for window; do
    cp "$home/$name.txt" "$home/run.txt"
    read -r status elapsed <"$home/$name.status"
    echo "$name: status $status, $elapsed ms after the stop was asked"
    grep -q -F "Opened 1 of the 1 file(s) given." "$home/run.txt" || fail "$name: the grid was not opened"
    grep -q -F "read(), the read of '$home/grid.obj' is cancelled: its load was asked to stop." "$home/run.txt" \
        || fail "$name: the grid's read was not cancelled (it ended before the stop: the test proves nothing)"
    [ "$status" = 0 ] || fail "$name: the stop during the load ended with $status, not 0"
    [ "$elapsed" -lt "$bound_ms" ] || fail "$name: the stop during the load took $elapsed ms (at most $bound_ms)"
    # The cancelled load says no Error (of the file, its reader, its geometry or the viewer's mesh), and nothing is Fatal.
    ! grep -E "^\[Fatal\]|^\[Error\].*(grid\.obj|VertexFactory|ModelViewer|IndexedVertexResource)" "$home/run.txt" \
        || fail "$name: the cancelled load was told as an error"
    grep -q -E "^Example host report: ran [0-9.]+ s \((window-less|with a window)(, ended by SIG[A-Z]+)?\), [0-9]+ main-loop cycles, [0-9]+ logic cycles, exit code 0\.$" "$home/run.txt" \
        || fail "$name: the report does not say the run ended with 0"
    settings="$home/$name/.config/example.ovalis.examplehost/settings.json"
    [ -s "$settings" ] || fail "$name: the settings were not written"
    python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$settings" || fail "$name: settings.json is not JSON"
done
grep -q -F "SIGTERM received" "$home/signal.txt" || fail "the signal was not seen"
grep -q -E "^Example host report: .*, ended by SIGTERM\), .*exit code 0\.$" "$home/signal.txt" || fail "the signal's report does not say that SIGTERM ended the run"
grep -q -F "Stop requested by the console." "$home/console.txt" || fail "the console's exit was not seen"
grep -q -F "Stop requested by the window system (close request)." "$home/window.txt" || fail "the window's close was not seen"
# The glTF's opening, signalled as the core starts, just before the host opens its files: the signal is still pending
# when the opening begins (the main loop held by it until it ends), whatever the machine's load.
gltf_home="$home/gltf"
mkdir -p "$gltf_home/runtime"
chmod 700 "$gltf_home/runtime"
HOME="$gltf_home" XDG_RUNTIME_DIR="$gltf_home/runtime" timeout -s KILL 120 "$host" -W --disable-audio --run-for 600 "$home/grid.gltf" >"$home/run.txt" 2>&1 &
pid=$!
wait_for_line "$home/run.txt" "Core level execution started !" "$pid" || true
asked=$(date +%s%N)
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
elapsed=$(( ($(date +%s%N) - asked) / 1000000 ))
echo "glTF opening: status $status, $elapsed ms after the signal"
grep -q -F "[Info][GLTFLoader] The opening of '$home/grid.gltf' is cancelled: it was asked to stop." "$home/run.txt" \
    || fail "the glTF's opening was not cancelled (it ended before the signal: the test proves nothing)"
grep -q -F "The file(s) given were not opened: the run was asked to stop while they opened." "$home/run.txt" || fail "the cancelled opening was not told"
[ "$status" = 0 ] || fail "the signal during the glTF's opening ended the run with $status, not 0"
[ "$elapsed" -lt "$bound_ms" ] || fail "the signal during the glTF's opening took $elapsed ms (at most $bound_ms)"
! grep -E "^\[Fatal\]|^\[Error\].*(grid\.gltf|GLTFLoader|ModelViewer)" "$home/run.txt" || fail "the cancelled opening was told as an error"
[ -s "$gltf_home/.config/example.ovalis.examplehost/settings.json" ] || fail "the glTF run's settings were not written"
echo "load stop runs: all checks passed"
