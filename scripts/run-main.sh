#!/usr/bin/env bash
# Builds the release configuration and shows the simulated machine's adapters and ports.
# The machine is $VNSIM_MACHINE_DIR, or the built-in default machine, created on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
exec ./build/default/bin/vnmachine show "$@"
