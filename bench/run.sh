#!/usr/bin/env bash
# Times logconv on generated exports side by side with the floor program (the reads and
# per-record writes every conversion must do) and with the peers that are installed (jq,
# Miller, a Python script), and prints medians, ratios to the floor and peak memory.
#
# Usage: bench/run.sh [--runs N] [--no-10m] [--no-peers] [--no-micro] [--keep]
#   --runs N     timed runs of each program and export (default 5), alternating programs
#   --no-10m     skip the 10,000,000-entry export (about 1 GB, plus as much again written)
#   --no-peers   time only logconv and the floor
#   --no-micro   skip the Google Benchmark microbenchmarks
#   --keep       keep the generated exports and outputs in build-bench-run/data
# Environment: BENCH_TZ, the zone the programs run in (default Europe/Berlin).
set -euo pipefail
export LC_ALL=C

runs=5
with10m=1
peers=1
micro=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --no-10m) with10m=0; shift ;;
    --no-peers) peers=0; shift ;;
    --no-micro) micro=0; shift ;;
    --keep) keep=1; shift ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build-bench-run"
data="$build/data"
export TZ="${BENCH_TZ:-Europe/Berlin}"
sizes=(100000 1000000)
[ "$with10m" -eq 1 ] && sizes+=(10000000)

say() { printf '== %s\n' "$*" >&2; }

# ---- tools: GNU time for peak memory, and the peers (installing them may fail; then the
# peer is left out).
apt_install() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  say "installing $*"
  { $sudo apt-get install -y "$@" || { $sudo apt-get update && $sudo apt-get install -y "$@"; }; } \
    >/dev/null 2>&1 || say "could not install $*"
}
[ -x /usr/bin/time ] || apt_install time
[ -x /usr/bin/time ] || { say "GNU time (/usr/bin/time) is needed"; exit 1; }
command -v python3 >/dev/null || { say "python3 is needed for the report"; exit 1; }
if [ "$peers" -eq 1 ]; then
  command -v jq >/dev/null || apt_install jq
  command -v mlr >/dev/null || apt_install miller
fi

# ---- build
say "building (Release) in $build"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DLOGCONV_BENCH=ON \
  -DLOGCONV_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
logconv="$build/logconv"
floor="$build/bench/floor"

BENCH_LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p "$data"
cleanup() { [ "$keep" -eq 1 ] || rm -rf "$data"; }
trap cleanup EXIT
results="$build/results.tsv"
round=0
: >"$results"
rm -f "$build/sizes.tsv.new" "$build/outputs.tsv.new"

# ---- one timed run: wall time from the shell's clock, peak RSS from GNU time.
# measure LABEL SIZE EXPECTED_STATUS OUTPUT COMMAND...
# EXPECTED_STATUS is a number or "fail" (any but 0); OUTPUT (or -) is removed before and after.
measure() {
  local label="$1" size="$2" expected="$3" output="$4"
  shift 4
  [ "$output" = "-" ] || rm -f "$output"
  # Earlier runs' output still being written back would slow this one down.
  sync
  local status=0 start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M %U %S' -o "$data/usage" "$@" >"$data/stdout" 2>"$data/stderr" || status=$?
  end=$EPOCHREALTIME
  if { [ "$expected" = fail ] && [ "$status" -eq 0 ]; } ||
    { [ "$expected" != fail ] && [ "$status" -ne "$expected" ]; }; then
    say "$label on $size entries exited with $status, expected $expected:"
    tail -3 "$data/stderr" >&2
  fi
  local kib user system
  read -r kib user system < <(tail -1 "$data/usage")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$size" "$round" \
    "$(awk "BEGIN { printf \"%.6f\", $end - $start }")" "$kib" "$status" \
    "$(awk "BEGIN { printf \"%.2f\", $user + $system }")" >>"$results"
  [ "$output" = "-" ] || rm -f "$output"
}

# Runs each command line of a set once per round, the set rotated by one each round, so that
# no program always runs first or after the same neighbour.
alternate() {
  local count=${#commands[@]} i
  for ((round = 0; round < runs; round++)); do
    for ((i = 0; i < count; i++)); do
      eval "measure ${commands[$(((i + round) % count))]}"
    done
  done
}

python_peer="$repo/bench/peer_convert.py"
jq_program='.[] | "\(.Timestamp // 0 | floor | strflocaltime("%Y-%m-%dT%H:%M:%S%z"));\(.Ip // "");\(.Name // "null");\(.Port // 0)"'
have() { [ "$peers" -eq 1 ] && command -v "$1" >/dev/null; }

printf '%s\n' "[]" >"$data/empty.json"
measure "logconv (empty export)" 0 0 "$data/out.csv" "$logconv" "$data/empty.json" "$data/out.csv"

for size in "${sizes[@]}"; do
  export_file="$data/export-$size.json"
  say "generating $size entries"
  "$build/bench/generate_export" "$size" "$export_file"
  printf '%s\t%s\n' "$size" "$(stat -c %s "$export_file")" >>"$build/sizes.tsv.new"

  # The floor writes records of the lengths logconv wrote; an untimed run finds them.
  "$logconv" "$export_file" "$data/out.csv" 2>/dev/null
  printf '%s\t%s\n' "$size" "$(stat -c %s "$data/out.csv")" >>"$build/outputs.tsv.new"
  "$floor" lengths "$data/out.csv" "$data/lengths-$size.bin" 2>/dev/null
  if [ "$size" -eq 100000 ] && have python3; then
    python3 "$python_peer" "$export_file" "$data/peer.csv" 2>/dev/null
    if cmp -s "$data/out.csv" "$data/peer.csv"; then
      say "the Python peer's output equals logconv's"
    else
      say "the Python peer's output differs from logconv's"
    fi
    rm -f "$data/peer.csv"
  fi
  rm -f "$data/out.csv"

  commands=(
    "floor $size 0 '$data/out.csv' '$floor' write '$export_file' '$data/lengths-$size.bin' '$data/out.csv'"
    "logconv $size 0 '$data/out.csv' '$logconv' '$export_file' '$data/out.csv'"
  )
  # The peers hold the whole export as objects: at 10,000,000 entries they need many GB.
  if [ "$size" -le 1000000 ]; then
    have python3 && commands+=("python $size 0 '$data/out.csv' python3 '$python_peer' '$export_file' '$data/out.csv'")
    have jq && commands+=("jq $size 0 - sh -c 'jq -r \"\$0\" \"\$1\" >\"\$2\"' '$jq_program' '$export_file' '$data/out.csv'")
    have mlr && commands+=("miller $size 0 - sh -c 'mlr --ijson --onidx put -q -f \"\$0\" \"\$1\" >\"\$2\"' '$repo/bench/peer.mlr' '$export_file' '$data/out.csv'")
  fi
  say "timing $size entries: ${#commands[@]} programs, $runs runs each"
  alternate
  rm -f "$data/out.csv" "$data/lengths-$size.bin"

  if [ "$size" -eq 1000000 ]; then
    fault_file="$data/fault-$size.json"
    "$build/bench/generate_export" "$size" "$fault_file" --fault-at-end
    commands=(
      "'floor read' $size 0 - '$floor' read '$fault_file'"
      "'logconv fault' $size 1 '$data/out.csv' '$logconv' '$fault_file' '$data/out.csv'"
    )
    have python3 && commands+=("'python fault' $size fail - python3 '$python_peer' '$fault_file' '$data/out.csv'")
    have jq && commands+=("'jq fault' $size fail - sh -c 'jq -r \"\$0\" \"\$1\" >/dev/null' '$jq_program' '$fault_file'")
    say "timing the syntax fault at the last byte: ${#commands[@]} programs, $runs runs each"
    alternate
    rm -f "$fault_file"
  fi
  rm -f "$export_file"
done
mv "$build/sizes.tsv.new" "$build/sizes.tsv"
mv "$build/outputs.tsv.new" "$build/outputs.tsv"

micro_json="$build/micro.json"
rm -f "$micro_json"
if [ "$micro" -eq 1 ]; then
  say "microbenchmarks"
  "$build/bench/micro_bench" --benchmark_out="$micro_json" --benchmark_out_format=json >&2
fi

export BENCH_LOAD_BEFORE BENCH_LOAD_AFTER
BENCH_LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$repo/bench/report.py" "$results" "$build/sizes.tsv" "$build/outputs.tsv" "$micro_json"
