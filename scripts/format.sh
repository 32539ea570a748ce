#!/usr/bin/env bash
# Keeps the tree in the one style of .clang-format. Without arguments it rewrites every C++ file of
# the repository; with --check it changes nothing, lists the files that differ and fails if any do.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find app bench common engine platform tests -name '*.cpp' -o -name '*.h')
fi
if [ "${1:-}" = "--check" ]; then
  off=()
  for file in "${files[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || off+=("$file")
  done
  if [ ${#off[@]} -gt 0 ]; then
    echo "format: ${#off[@]} file(s) differ from .clang-format (run scripts/format.sh):" >&2
    printf '  %s\n' "${off[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files follow .clang-format"
else
  clang-format -i "${files[@]}"
fi
