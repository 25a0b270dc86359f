#!/usr/bin/env bash
# Runs the example host with a window on a virtual display that resets whenever its last client leaves (Xvfb without
# -noreset, as xvfb-run starts it), while other short-lived clients come and go: each start opens its window. A reset
# refuses or drops the connections being made while it runs ("X11: Failed to open display"); the host holds one
# connection from its first (tried again when refused) until its windowing library's closes, so that the server never
# resets under the others.
#   resetting_display_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" Xvfb xdotool
export HOME="$home"

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 320x240x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
read -r -t 10 -u "$display_fd" number || fail "Xvfb did not start"
export DISPLAY=":$number"

# Three clients that connect, ask one thing and leave, over and over (a short nap between, so that they leave the
# cores to the tests beside): each leaving alone resets the server.
churn_pids=()
for _ in 1 2 3; do
    ( while :; do xdotool getdisplaygeometry >/dev/null 2>&1 || true; sleep 0.01; done ) &
    churn_pids+=($!)
done
trap 'kill "${churn_pids[@]}" 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$home"' EXIT

for run in 1 2 3 4 5 6 7 8; do
    "$host" --run-for 0 >"$home/run.txt" 2>&1 || fail "windowed start $run on a resetting display"
    ! grep -F -e "Failed to open display" -e "Unable to check or wake the displays" "$home/run.txt" >&2 || fail "windowed start $run could not reach the display"
    grep -q -F "WindowService service up!" "$home/run.txt" || fail "windowed start $run made no window"
done
echo "resetting display runs: all checks passed"
