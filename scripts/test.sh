#!/usr/bin/env bash
# Sets up the machine, builds Velk, checks the code style and runs every test with ctest. Extra
# arguments go to ctest (for example `scripts/test.sh -L state`).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
build=${VELK_BUILD_DIR:-"$root/build"}
jobs=$(nproc)
# A style difference fails the run, but only after the tests have run.
style=0
"$root/scripts/format.sh" --check || style=1
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"
exit "$style"
