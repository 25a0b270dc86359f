#!/usr/bin/env bash
# Runs the shipped showroom (or the scene definition SCENE) in the example host (window-less, the shipped defaults, a
# scratch home) with an MCP client beside it for MINUTES minutes, and prints each minute the host's VmRSS, the device
# memory the allocator reports and the frame time's p50 / p99 (the renderer's last frame time, read five times a second
# over the minute). Not part of the test suite: a run of hours is the point. The host is build/examples/OvalisExampleHost
# unless OVALIS_HOST names one. The host is stopped, and the run fails, when its VmRSS passes OVALIS_SOAK_CEILING_MB
# (4000 by default), before a leak takes the machine's memory.
#   scripts/soak.sh MINUTES [SCENE]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
minutes="${1:-}"
scene="${2:-$root/examples/scenes/Showroom.json}"
ceiling="${OVALIS_SOAK_CEILING_MB:-4000}"
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "Usage: scripts/soak.sh MINUTES [SCENE] (a whole number of minutes, at least 1)" >&2; exit 2; }
[[ "$ceiling" =~ ^[1-9][0-9]*$ ]] || { echo "OVALIS_SOAK_CEILING_MB must be a whole number of MB." >&2; exit 2; }
[ -f "$scene" ] || { echo "No scene definition at $scene." >&2; exit 2; }
host="${OVALIS_HOST:-$root/build/examples/OvalisExampleHost}"
[ -x "$host" ] || { echo "No example host at $host: build it (scripts/build.sh) or set OVALIS_HOST." >&2; exit 1; }
[ -d "$root/tests/Console/MCP/client/node_modules/@modelcontextprotocol/sdk" ] || { echo "The MCP SDK client is missing: run scripts/setup.sh." >&2; exit 1; }
# The driver's shader cache of the build tree, as the tests share it.
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-$(dirname "$(dirname "$host")")/driver-shader-cache}"
exec node "$root/tests/Soak/soak.mjs" minutes "$host" "$scene" "$minutes" "$ceiling"
