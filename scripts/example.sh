#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example host.
# Without arguments naming a file (or a "--scene"), it opens the example's scene definition, examples/scenes/Showroom.json:
# generated shapes of different roughness and metalness on a ground that reaches the horizon, under the physical sky and
# its sun (a directional light with a shadow map) and a lamp casting shadows, seen by the orbit camera (drag with the
# left button, zoom with the wheel).
# With a display it runs until its window is closed. Without one it runs for a bounded time (OVALIS_EXAMPLE_SECONDS,
# 5 by default) on a virtual display started here (Xvfb), or window-less when Xvfb is missing, captures the frame one
# second before the end, prints where the capture went, and ends with a report.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"
OVALIS_BUILD_TARGETS="${OVALIS_BUILD_TARGETS:-OvalisExampleHost}" bash "$root/scripts/build.sh" "$root/build"
host="$root/build/examples/OvalisExampleHost"

# The example's scene unless the arguments name a file or a scene of their own.
arguments=("$@")
own_files=0
for argument in "$@"; do
    case "$argument" in
        --scene) own_files=1 ;;
        -*) ;;
        *) [ -e "$argument" ] && own_files=1 ;;
    esac
done
if [ "$own_files" = 0 ]; then
    arguments=(--scene "$root/examples/scenes/Showroom.json" "${arguments[@]}")
fi
set -- "${arguments[@]}"

if [ -n "${DISPLAY:-}" ]; then
    exec "$host" "$@"
fi

seconds="${OVALIS_EXAMPLE_SECONDS:-5}"
status=0
# The capture, one second before the end (the host prints its path).
capture_at="$(awk -v s="$seconds" 'BEGIN { print (s > 1 ? s - 1 : s / 2) }')"

if command -v Xvfb >/dev/null 2>&1; then
    # Xvfb picks a free display and writes its number on the descriptor once it accepts connections.
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    read -r -t 10 -u "$display_fd" number || { echo "Xvfb did not start." >&2; exit 1; }
    export DISPLAY=":$number"
    echo "Running the example host for ${seconds} s on the virtual display $DISPLAY ..."
    "$host" --run-for "$seconds" --screenshot-at "$capture_at" "$@" || status=$?
else
    echo "No display and no Xvfb: running the example host window-less for ${seconds} s ..."
    "$host" --window-less --run-for "$seconds" --screenshot-at "$capture_at" "$@" || status=$?
fi

echo "The example host ended with exit code $status."
exit "$status"
