#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example host.
# With a display it runs until its window is closed. Without one it runs for a bounded time (OVALIS_EXAMPLE_SECONDS,
# 5 by default) on a virtual display started here (Xvfb), or window-less when Xvfb is missing, and ends with a report.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"
OVALIS_BUILD_TARGETS="${OVALIS_BUILD_TARGETS:-OvalisExampleHost}" bash "$root/scripts/build.sh" "$root/build"
host="$root/build/examples/OvalisExampleHost"

if [ -n "${DISPLAY:-}" ]; then
    exec "$host" "$@"
fi

seconds="${OVALIS_EXAMPLE_SECONDS:-5}"
status=0

if command -v Xvfb >/dev/null 2>&1; then
    # Xvfb picks a free display and writes its number on the descriptor once it accepts connections.
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    read -r -t 10 -u "$display_fd" number || { echo "Xvfb did not start." >&2; exit 1; }
    export DISPLAY=":$number"
    echo "Running the example host for ${seconds} s on the virtual display $DISPLAY ..."
    "$host" --run-for "$seconds" "$@" || status=$?
else
    echo "No display and no Xvfb: running the example host window-less for ${seconds} s ..."
    "$host" --window-less --run-for "$seconds" "$@" || status=$?
fi

echo "The example host ended with exit code $status."
exit "$status"
