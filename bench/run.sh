#!/usr/bin/env bash
# Times logconv on generated exports side by side with the floor program (the reads and
# per-record writes every conversion must do), with a simdjson program that parses the same
# fields (the anchor), and with the peers that are installed (jq, Miller, a Python script), and
# prints medians, ratios to the floor, peak memory and the goals as ratios.
#
# Usage: bench/run.sh [--runs N] [--entries N[,N...]] [--no-10m] [--logconv PATH] [--no-peers]
#                     [--no-micro] [--keep] [--count]
#   --runs N          timed runs of each program and export (default 5), alternating programs
#   --entries N,...   sizes of the generated exports (default 100000,1000000,10000000)
#   --no-10m          leave out 10,000,000 entries (a 1 GB export, 0.6 GB written each run)
#   --logconv PATH    time this logconv binary (an older build, say) instead of the one built
#   --no-peers        time only logconv, the floor and the anchor
#   --no-micro        skip the Google Benchmark microbenchmarks
#   --keep            keep the generated exports and outputs in build-bench-run/data
#   --count           then count instructions with bench/count.sh (a few minutes under valgrind)
# The fault at the last byte and the goals use 1,000,000 entries, or the middle size given.
# Environment: BENCH_TZ, the zone the programs run in (default Europe/Berlin).
set -euo pipefail
export LC_ALL=C

source "$(dirname "$0")/common.sh"

runs=5
entries=""
with10m=1
logconv=""
peers=1
micro=1
keep=0
count_instructions=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs | --entries | --logconv) [ $# -ge 2 ] || bad_usage ;;&
    --runs) runs="$2"; shift 2 ;;
    --entries) entries="$2"; shift 2 ;;
    --no-10m) with10m=0; shift ;;
    --logconv) logconv="$2"; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --no-micro) micro=0; shift ;;
    --keep) keep=1; shift ;;
    --count) count_instructions=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) bad_usage ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || bad_value "--runs takes a positive whole number"
[ -z "$logconv" ] || logconv="$(absolute_logconv "$logconv")"
given_logconv="$logconv"

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build-bench-run"
data="$build/data"
export TZ="${BENCH_TZ:-Europe/Berlin}"
if [ -n "$entries" ]; then
  IFS=, read -ra sizes <<<"$entries"
else
  sizes=(100000 1000000 10000000)
fi
for size in "${sizes[@]}"; do
  [[ "$size" =~ ^[1-9][0-9]*$ ]] || bad_value "--entries takes positive whole numbers, not '$size'"
done
if [ "$with10m" -eq 0 ]; then
  kept=()
  for size in "${sizes[@]}"; do [ "$size" -eq 10000000 ] || kept+=("$size"); done
  sizes=("${kept[@]}")
fi
mapfile -t sizes < <(printf '%s\n' "${sizes[@]}" | sort -nu | sed '/^$/d')
[ "${#sizes[@]}" -gt 0 ] || bad_value "no export size left to run"
# The size that the fault at the last byte and the goals use: 1,000,000 entries where it is
# run, else the middle size (the larger of two).
reference="${sizes[$((${#sizes[@]} / 2))]}"
for size in "${sizes[@]}"; do [ "$size" -eq 1000000 ] && reference=1000000; done

# ---- tools: GNU time for peak memory, Google Benchmark and simdjson for the programs built
# here, and the peers (installing a peer may fail; then it is left out).
[ -x /usr/bin/time ] || apt_install time
[ -x /usr/bin/time ] || { say "GNU time (/usr/bin/time) is needed"; exit 1; }
command -v python3 >/dev/null || { say "python3 is needed for the report"; exit 1; }
missing=()
for package in libbenchmark-dev libsimdjson-dev; do
  installed "$package" || missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] || apt_install "${missing[@]}"
if [ "$peers" -eq 1 ]; then
  command -v jq >/dev/null || apt_install jq
  command -v mlr >/dev/null || apt_install miller
fi

# ---- build: logconv and the programs under bench/ (with --logconv, the binary given is timed
# instead of the logconv built here)
build_bench "$repo" "$build"
if [ -z "$logconv" ]; then
  logconv="$build/logconv"
else
  say "timing $logconv instead of the logconv built here"
fi
floor="$build/bench/floor"
anchor="$build/bench/simdjson_anchor"
if [ ! -x "$anchor" ]; then
  say "simdjson_anchor was not built (is libsimdjson-dev installed?): timing without it"
  anchor=""
fi
# glibc's malloc asks for transparent huge pages for the anchor's large buffers, so that its
# run is not spent in page faults; the tunable goes into the anchor's environment only.
anchor_run="env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 '$anchor'"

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
  "$logconv" "$export_file" "$data/out.csv" 2>"$data/stderr"
  printf '%s\t%s\n' "$size" "$(stat -c %s "$data/out.csv")" >>"$build/outputs.tsv.new"
  "$floor" lengths "$data/out.csv" "$data/lengths-$size.bin" 2>/dev/null
  # The anchor must see as many entries as logconv wrote records, or it did other work.
  if [ -n "$anchor" ]; then
    eval "$anchor_run '$export_file'" >"$data/stdout" || say "the anchor failed on $size entries"
    BENCH_ANCHOR="$(cat "$data/stdout")"
    logconv_count="$(sed -n 's/.* \([0-9]*\) log entries wrote$/\1/p' "$data/stderr")"
    if [ "${BENCH_ANCHOR%% *}" != "$logconv_count" ]; then
      say "the anchor read ${BENCH_ANCHOR%% *} entries, logconv wrote ${logconv_count:-?} records"
    fi
  fi
  if [ "$size" -eq "${sizes[0]}" ] && [ "$size" -le 1000000 ] && have python3; then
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
    "'floor read' $size 0 - '$floor' read '$export_file'"
    "logconv $size 0 '$data/out.csv' '$logconv' '$export_file' '$data/out.csv'"
    "'logconv pipe' $size 0 '$data/out.csv' sh -c 'cat \"\$1\" | \"\$0\" /dev/stdin \"\$2\"' '$logconv' '$export_file' '$data/out.csv'"
  )
  [ -z "$anchor" ] || commands+=("anchor $size 0 - $anchor_run '$export_file'")
  # The peers hold the whole export as objects: at 10,000,000 entries they need many GB.
  if [ "$size" -le 1000000 ]; then
    have python3 && commands+=("python $size 0 '$data/out.csv' python3 '$python_peer' '$export_file' '$data/out.csv'")
    have jq && commands+=("jq $size 0 - sh -c 'jq -r \"\$0\" \"\$1\" >\"\$2\"' '$jq_program' '$export_file' '$data/out.csv'")
    have mlr && commands+=("miller $size 0 - sh -c 'mlr --ijson --onidx put -q -f \"\$0\" \"\$1\" >\"\$2\"' '$repo/bench/peer.mlr' '$export_file' '$data/out.csv'")
  fi
  say "timing $size entries: ${#commands[@]} programs, $runs runs each"
  alternate
  rm -f "$data/out.csv" "$data/lengths-$size.bin"

  if [ "$size" -eq "$reference" ]; then
    fault_file="$data/fault-$size.json"
    "$build/bench/generate_export" "$size" "$fault_file" --fault-at-end
    commands=(
      "'floor read fault' $size 0 - '$floor' read '$fault_file'"
      "'logconv fault' $size 1 '$data/out.csv' '$logconv' '$fault_file' '$data/out.csv'"
    )
    [ -z "$anchor" ] || commands+=("'anchor fault' $size 1 - $anchor_run '$fault_file'")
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

export BENCH_LOAD_BEFORE BENCH_LOAD_AFTER BENCH_REFERENCE="$reference" BENCH_LOGCONV="$logconv"
export BENCH_ANCHOR="${BENCH_ANCHOR:-}" BENCH_SIZES="${sizes[*]}"
BENCH_LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$repo/bench/report.py" "$results" "$build/sizes.tsv" "$build/outputs.tsv" "$micro_json"

if [ "$count_instructions" -eq 1 ]; then
  # Beside the wall times, counts that do not move from run to run.
  "$repo/bench/count.sh" ${given_logconv:+--logconv "$given_logconv"}
fi
