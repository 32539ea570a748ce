#!/usr/bin/env bash
# Runs the benchmarks that carry a speed target and prints one table: each figure on Velk's own
# clock (its thread's CPU clock, or time inside its own code) beside the wall clock, the target,
# MET or MISSED (judged on the own clock), and the machine's load (1-minute average) as the
# benchmark started. A few minutes in all.
#
#   bench/targets.sh [--build DIR] [--only WORD]
#
#   --build DIR   the build directory holding bench/ (default: build)
#   --only WORD   run only the rows whose benchmark or filter contains WORD
#
# A benchmark that is not built is listed as "not built"; the Qt Quick ones run under xvfb-run.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
only=""
while [ $# -gt 0 ]; do
  case "$1" in
  --build) build=$2; shift 2 ;;
  --only) only=$2; shift 2 ;;
  *) echo "usage: $0 [--build DIR] [--only WORD]" >&2; exit 2 ;;
  esac
done

# binary | filter | x (needs a display) or - | extra arguments
rows=(
  "bench_stretch_kit|BM_FourDecksFinerStartedTogether|-|"
  "bench_samplers|BM_SamplersBlock/syncEvery:32|-|--benchmark_min_time=0.5"
  "bench_deck_source|LoadToFirstSound|-|"
  "bench_track_files|BM_LoadToFirstSample|-|--benchmark_min_time=0.5"
  "bench_vsthost_roundtrip|roundTrip/512|x|"
  "bench_controller_latency|BM_FaderToTarget/1000/|x|"
  "bench_midi_clock_jack|BM_ClockThroughJack/busy:0|-|"
  "bench_shell_host|BM_HostCpuPerAudioSecond/256|-|"
  "bench_first_playable|playing:0|x|"
  "bench_waveform_model|BM_FeedOneHourTrack/|-|"
  "bench_waveform_paint|OnePaintOfAWideStrip|x|"
  "bench_qml_types|RegisterAndCreateEveryType|x|"
  "bench_panel_startup|StatePathAnswerToFirstMainFrame|x|"
  "bench_mouse_areas|PinnedMove|x|--benchmark_min_time=0.5"
  "bench_library_sql|BM_RemoveSongsFromDatabaseFolder|-|--benchmark_min_time=0.5"
  "bench_library_sql|BM_RemoveSongFromCrateFamily|-|--benchmark_min_time=0.5"
  "bench_playlists|BM_AddSongToPlaylistOf1000|-|--benchmark_min_time=0.5"
  "bench_playlists|BM_DropHundredOnPlaylistOf1000|-|--benchmark_min_time=0.5"
  "bench_library_db|BM_ReadWholeFolder|-|--benchmark_min_time=0.5"
  "bench_browser_songlist|BM_FirstSearchOfAList|-|"
  "bench_library_readers|BM_Mp3ThroughDecodingReader|-|--benchmark_min_time=0.5"
  "bench_aac_session|BM_AacSessionRead|-|--benchmark_min_time=0.5"
  "bench_library_ipod|BM_DiscoverAndParse20000Tracks|-|"
)

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
index=0
for row in "${rows[@]}"; do
  IFS='|' read -r binary filter display extra <<<"$row"
  index=$((index + 1))
  if [ -n "$only" ] && [[ "$binary $filter" != *"$only"* ]]; then
    continue
  fi
  out="$results/$(printf %02d $index)-$binary.json"
  if [ ! -x "$build/bench/$binary" ]; then
    printf '{"missing": "%s", "filter": "%s"}\n' "$binary" "$filter" >"$out"
    continue
  fi
  load=$(cut -d' ' -f1 /proc/loadavg)
  run=("$build/bench/$binary" "--benchmark_filter=$filter" "--benchmark_out=$out.run" --benchmark_out_format=json)
  # shellcheck disable=SC2206
  [ -n "$extra" ] && run+=($extra)
  if [ "$display" = x ]; then
    run=(xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
  fi
  echo "running $binary $filter (load $load)" >&2
  "${run[@]}" >/dev/null 2>"$out.log"
  printf '{"binary": "%s", "filter": "%s", "load": %s, "file": "%s"}\n' "$binary" "$filter" "$load" "$out.run" >"$out"
done

python3 - "$results" <<'EOF'
import glob, json, os, sys

rows = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    run = json.load(open(path))
    if "missing" in run:
        rows.append((run["missing"] + " " + run["filter"], "", "", "", "not built", ""))
        continue
    try:
        benchmarks = json.load(open(run["file"]))["benchmarks"]
    except (OSError, ValueError, KeyError):
        rows.append((run["binary"] + " " + run["filter"], "", "", "", "did not run", "%.1f" % run["load"]))
        continue
    for bench in benchmarks:
        if bench.get("run_type") == "aggregate":
            continue
        name = bench["name"]
        if bench.get("error_occurred"):
            rows.append((name, "", "", "", "error: " + bench.get("error_message", ""), "%.1f" % run["load"]))
            continue
        units = [key[len("own_"):] for key in bench if key.startswith("own_")]
        if not units:
            rows.append((name, "", "", "", "no target", "%.1f" % run["load"]))
            continue
        unit = units[0]
        rows.append((name + " [" + unit + "]", "%.3g" % bench["own_" + unit], "%.3g" % bench["wall_" + unit],
                     "%.3g" % bench["target_" + unit], "MET" if bench.get("met") else "MISSED",
                     "%.1f" % run["load"]))

header = ("figure", "own clock", "wall", "target", "result", "load")
widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
line = "  ".join("%-*s" % (widths[i], header[i]) for i in range(len(header)))
print(line)
print("-" * len(line))
for row in rows:
    print("  ".join("%-*s" % (widths[i], row[i]) for i in range(len(header))))
EOF
