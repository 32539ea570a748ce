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
  # Many files per clang-format and one batch per processor: starting a process per file took most
  # of the check's four minutes on two cores. Every difference is reported as "file:line:col: error".
  status=0
  report=$(printf '%s\0' "${files[@]}" |
    xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 >/dev/null) || status=$?
  mapfile -t off < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
  if [ "$status" -ne 0 ] && [ ${#off[@]} -eq 0 ]; then
    echo "format: clang-format failed:" >&2
    echo "$report" >&2
    exit 1
  fi
  if [ ${#off[@]} -gt 0 ]; then
    echo "format: ${#off[@]} file(s) differ from .clang-format (run scripts/format.sh):" >&2
    printf '  %s\n' "${off[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files follow .clang-format"
else
  clang-format -i "${files[@]}"
fi
