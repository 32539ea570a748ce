#!/bin/sh
# Runs a test command in a home folder of its own: HOME and the XDG base folders point into a new
# temporary folder, which goes when the command ends. Whatever a test or a program it starts
# writes below the user's folders (settings, the song database, caches, logs) lands there, never in
# the home of the user who runs the tests, which may even be read-only. Usage: TemporaryHome.sh
# command [arguments...]; the command's exit status is the script's.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/velk-test-home.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" || exit 1
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" "$@"
