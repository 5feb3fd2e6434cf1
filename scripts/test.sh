#!/usr/bin/env bash
# Builds both configurations (release, and AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both. Needs the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in default sanitize; do
  echo "=== configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in default sanitize; do
  echo "=== test: $preset"
  ctest --preset "$preset" -j "$jobs"
done
