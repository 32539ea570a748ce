#!/usr/bin/env bash
# Times a clean build of Velk: configures a new build directory in a temporary folder, builds it
# with ccache off and prints the CPU time (user + system, which a busy machine barely changes) and the
# wall time of the build, configuration left out.
#
#   bench/buildtime.sh [--cpus N] [--jobs N] [--type TYPE] [--objects [--own]] [--keep] [target ...]
#
#   --cpus N    pin the build to the first N processors (taskset), as on a machine with N cores
#   --jobs N    parallel jobs (default: the processors the build may use)
#   --type T    the build type (default RelWithDebInfo, as scripts/setup.sh builds)
#   --objects   compile the named targets' own files (and what ninja must build before them, such
#               as the libraries a test program waits for), without linking the targets
#   --own       with --objects, time the named targets' own files only: what they wait for is built
#               first, untimed and with ccache on (the build directory is then made in the source
#               folder, build-time.*, where ccache finds what other builds of it compiled)
#   --keep      keep the build directory and print where it is
#   target      what to build (default: everything; "program" is what scripts/run.sh builds)
#
# Extra CMake arguments come from VELK_CMAKE_ARGS (for example -DVELK_PRECOMPILED_HEADERS=OFF).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

cpus=""
jobs=""
type=RelWithDebInfo
objects=0
own=0
keep=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --type) type=$2; shift 2 ;;
    --objects) objects=1; shift ;;
    --own) own=1; shift ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "buildtime: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ $objects -eq 1 ] && [ ${#targets[@]} -eq 0 ]; then
  echo "buildtime: --objects needs the targets whose files to compile" >&2
  exit 2
fi
if [ $own -eq 1 ] && [ $objects -eq 0 ]; then
  echo "buildtime: --own needs --objects" >&2
  exit 2
fi

pin=()
if [ -n "$cpus" ]; then
  pin=(taskset -c "0-$((cpus - 1))")
fi
[ -n "$jobs" ] || jobs=${cpus:-$(nproc)}

if [ $own -eq 1 ]; then
  build=$(mktemp -d "$root/build-time.XXXXXX")
else
  build=$(mktemp -d "${TMPDIR:-/tmp}/velk-buildtime.XXXXXX")
fi
if [ $keep -eq 0 ]; then
  trap 'rm -rf "$build"' EXIT
fi
export CCACHE_DISABLE=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${VELK_CMAKE_ARGS:-} >"$build/configure.log"

what=("${targets[@]}")
if [ $objects -eq 1 ]; then
  what=()
  for target in "${targets[@]}"; do
    mapfile -t -O "${#what[@]}" what < <(ninja -C "$build" -t targets all |
      sed -n "s#^\([^:]*CMakeFiles/$target\.dir/[^:]*\.o\): .*#\1#p")
  done
  if [ ${#what[@]} -eq 0 ]; then
    echo "buildtime: no files to compile in ${targets[*]}" >&2
    exit 2
  fi
fi

if [ $own -eq 1 ]; then
  prerequisites=()
  for target in "${targets[@]}"; do
    prerequisites+=("cmake_object_order_depends_target_$target")
  done
  echo "buildtime: building what ${targets[*]} wait for (untimed, ccache on)"
  env -u CCACHE_DISABLE "${pin[@]}" ninja -C "$build" -j "$jobs" "${prerequisites[@]}" >"$build/prerequisites.log" 2>&1 || {
    tail -n 30 "$build/prerequisites.log" >&2
    echo "buildtime: building the prerequisites failed (log: $build/prerequisites.log)" >&2
    trap - EXIT
    exit 1
  }
fi

echo "buildtime: building ${targets[*]:-everything} with $jobs jobs${cpus:+ on $cpus processors} ($type, ccache off)"
TIMEFORMAT='%R %U %S'
# -k 0: a failing file does not stop the others, so that one run shows every failure.
times=$({ time "${pin[@]}" ninja -C "$build" -j "$jobs" -k 0 "${what[@]}" >"$build/build.log" 2>&1; } 2>&1) || {
  tail -n 30 "$build/build.log" >&2
  echo "buildtime: the build failed (log: $build/build.log)" >&2
  trap - EXIT
  exit 1
}
read -r wall user system <<<"$times"
files=$(grep -c '^\[[0-9]*/[0-9]*\] Building' "$build/build.log" || true)
awk -v w="$wall" -v u="$user" -v s="$system" -v files="$files" 'BEGIN {
  printf "buildtime: %d files compiled\n", files
  printf "buildtime: CPU %.1f min (user %.1f, system %.1f), wall %.1f min\n", (u + s) / 60, u / 60, s / 60, w / 60
}'
if [ $keep -eq 1 ]; then
  echo "buildtime: build directory $build"
fi
