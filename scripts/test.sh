#!/usr/bin/env bash
# Sets up the machine, builds Velk and runs every test with ctest. Extra arguments go to ctest
# (for example `scripts/test.sh -L state`).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
build=${VELK_BUILD_DIR:-"$root/build"}
jobs=$(nproc)
exec ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"
