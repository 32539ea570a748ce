#!/usr/bin/env bash
# Sets up the machine, builds Velk, checks the code style and runs every test with ctest. Extra
# arguments go to ctest (for example `scripts/test.sh -L state`).
#
# `scripts/test.sh --sanitize thread` (or `address`) instead builds the tests of the folders whose
# code runs on several threads (or handles raw buffers) with that sanitizer, in a build directory
# of its own (build-tsan/ or build-asan/), and runs their labels one after the other; it skips the
# style check. VELK_SANITIZE_LABELS names other labels to run that way. A program run's label
# (`VELK_SANITIZE_LABELS="controllersapp vstplay"`) works the same: its test target depends on the
# program, the engine library and the helper programs, so they are all built with the sanitizer,
# and a report in any of them fails the run through the program's exit code.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every test makes a home folder of its own (tests/support/TemporaryHome.sh). ctest itself runs with
# a home that is empty and not writable, and whatever a test writes there anyway fails the run: it
# would have gone into the home of the user who runs the tests.
guarded_home=$(mktemp -d "${TMPDIR:-/tmp}/velk-guarded-home.XXXXXX")
chmod a-w "$guarded_home"
trap 'chmod -R u+w "$guarded_home"; rm -rf "$guarded_home"' EXIT
in_guarded_home() {
  HOME="$guarded_home" XDG_CONFIG_HOME="$guarded_home/.config" XDG_DATA_HOME="$guarded_home/.local/share" \
    XDG_STATE_HOME="$guarded_home/.local/state" XDG_CACHE_HOME="$guarded_home/.cache" "$@"
}
check_guarded_home() {
  local written
  written=$(find "$guarded_home" -mindepth 1 | head -n 20 || true)
  [ -z "$written" ] && return 0
  echo "test: tests wrote into the home folder that stands for the user's ($guarded_home):" >&2
  echo "$written" >&2
  return 1
}

if [ "${1:-}" = "--sanitize" ]; then
  sanitizer=${2:-}
  shift 2 || true
  case "$sanitizer" in
    thread) suffix=tsan ;;
    address) suffix=asan ;;
    *)
      echo "test: --sanitize takes thread or address" >&2
      exit 2
      ;;
  esac
  labels=${VELK_SANITIZE_LABELS:-"state sources stretch metadata audio signalpath effects controllers controllersapp vst qml panel library browser"}
  build="$root/build-$suffix"
  targets=""
  for label in $labels; do
    targets+=" test_$label"
  done
  VELK_BUILD_DIR="$build" VELK_BUILD_TARGETS="$targets" \
    VELK_CMAKE_ARGS="${VELK_CMAKE_ARGS:-} -DVELK_SANITIZE=$sanitizer" "$root/scripts/setup.sh"
  # One folder's tests at a time: a sanitized test is slow, and its time-outs are those of the normal
  # build. The tests are chosen by name, the folder's own and those of its further entries
  # (`qml_scale2`, `library_ipod_mutations`), which run the same program: the ctest label would also
  # pick a program run that shares it (`vstplay` carries `vst`) but is not built here.
  # Undefined behaviour ends the program at its first report (the build also says so), and the
  # report shows where it came from.
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  failed=()
  for label in $labels; do
    start=$SECONDS
    in_guarded_home ctest --test-dir "$build" --output-on-failure -R "^${label}(_.*)?\$" "$@" || failed+=("$label")
    echo "test: $label under the $sanitizer sanitizer took $((SECONDS - start)) s"
  done
  check_guarded_home || failed+=("(home folder)")
  if [ ${#failed[@]} -gt 0 ]; then
    echo "test: failed under the $sanitizer sanitizer: ${failed[*]}" >&2
    exit 1
  fi
  exit 0
fi

"$root/scripts/setup.sh"
build=${VELK_BUILD_DIR:-"$root/build"}
jobs=$(nproc)
# A style difference fails the run, but only after the tests have run.
style=0
"$root/scripts/format.sh" --check || style=1
# A test folder that fails is run once more: the pointer tests under Xvfb still flake on a busy
# machine, and a second failure is a real one.
status=0
in_guarded_home ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --repeat until-pass:2 "$@" || status=$?
check_guarded_home || status=1
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
exit "$style"
