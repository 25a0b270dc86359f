#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example host.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
exec "$root/build/examples/OvalisExampleHost" "$@"
