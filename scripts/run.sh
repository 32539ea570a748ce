#!/usr/bin/env bash
# Sets up the machine, builds Velk (the program and what it loads or starts: the build target
# "program", no test and no benchmark) and starts it as engine host. Without a JACK server and without
# an ALSA sound card it first starts a JACK server with the dummy driver as the sound card, and
# stops it when Velk ends. Arguments go to Velk; without any, the engine host launches the panel,
# which shows the skin and asks before quitting. Ctrl+C ends Velk in order.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VELK_BUILD_TARGETS=${VELK_BUILD_TARGETS:-program} "$root/scripts/setup.sh"
build=${VELK_BUILD_DIR:-"$root/build"}
velk="$build/bin/Velk"
if [ ! -x "$velk" ]; then
  echo "run: $velk was not built" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: there is no display (DISPLAY is not set). Velk is a Qt program and needs one;" >&2
  echo "     run it under a virtual X server instead:  xvfb-run -a scripts/run.sh $*" >&2
  exit 1
fi

jack_running() { [ "$(jack_wait -c 2>/dev/null)" = "running" ]; }
alsa_card() { grep -qE '^ *[0-9]+ ' /proc/asound/cards 2>/dev/null; }

jack_pid=""
stop_jack() {
  if [ -n "$jack_pid" ]; then
    kill "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
  fi
}
if ! jack_running && ! alsa_card; then
  echo "run: no JACK server and no ALSA sound card: starting jackd -d dummy -r 44100 -p 512" >&2
  jackd -d dummy -r 44100 -p 512 >"${TMPDIR:-/tmp}/velk-jackd-$$.log" 2>&1 &
  jack_pid=$!
  trap stop_jack EXIT
  for _ in $(seq 50); do
    jack_running && break
    sleep 0.1
  done
  if ! jack_running; then
    echo "run: the JACK server did not start; see ${TMPDIR:-/tmp}/velk-jackd-$$.log" >&2
    exit 1
  fi
fi

set +e
"$velk" "$@"
status=$?
set -e
exit "$status"
