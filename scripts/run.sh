#!/usr/bin/env bash
# Sets up the machine, builds Velk and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
build=${VELK_BUILD_DIR:-"$root/build"}
if [ ! -x "$build/app/shell/Velk" ]; then
  echo "run: the Velk program is not built yet: this version has the state tree and its tests only." >&2
  exit 1
fi
exec "$build/app/shell/Velk" "$@"
