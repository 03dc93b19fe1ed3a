#!/usr/bin/env bash
# Counts the instructions that logconv, the floor program and the simdjson anchor execute on a
# generated export, each as a whole process under valgrind (callgrind), and prints them with
# the count per entry and the ratio to the anchor's. Unlike wall time, a count does not move
# from run to run, nor between machines running the same build, so it shows what a change to
# the code costs even on a busy machine.
#
# Usage: bench/count.sh [--entries N] [--logconv PATH]
#   --entries N       entries in the generated export (default 200000)
#   --logconv PATH    count this logconv binary (an older build, say) instead of the one built
# Environment: BENCH_TZ, the zone the programs run in (default Europe/Berlin).
set -euo pipefail
export LC_ALL=C

source "$(dirname "$0")/common.sh"

entries=200000
logconv=""
while [ $# -gt 0 ]; do
  case "$1" in
    --entries | --logconv) [ $# -ge 2 ] || bad_usage ;;&
    --entries) entries="$2"; shift 2 ;;
    --logconv) logconv="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) bad_usage ;;
  esac
done
[[ "$entries" =~ ^[1-9][0-9]*$ ]] || bad_value "--entries takes a positive whole number"
[ -z "$logconv" ] || logconv="$(absolute_logconv "$logconv")"

repo="$(cd "$(dirname "$0")/.." && pwd)"
# The build is bench/run.sh's (the same configuration); the data is this script's own.
build="$repo/build-bench-run"
data="$build/count-data"
export TZ="${BENCH_TZ:-Europe/Berlin}"

# ---- tools: valgrind, and Google Benchmark and simdjson for the programs under bench/
missing=()
for package in valgrind libbenchmark-dev libsimdjson-dev; do
  installed "$package" || missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] || apt_install "${missing[@]}"
command -v valgrind >/dev/null || { say "valgrind is needed"; exit 1; }

# ---- build: logconv and the programs under bench/, as bench/run.sh builds them
build_bench "$repo" "$build"
if [ -z "$logconv" ]; then
  logconv="$build/logconv"
else
  say "counting $logconv instead of the logconv built here"
fi
floor="$build/bench/floor"
# The anchor built for Haswell: valgrind cannot run the AVX-512 kernel that simdjson would
# pick on a newer CPU, and the Haswell kernel needs AVX2.
anchor="$build/bench/simdjson_anchor_haswell"
anchor_note=""
if [ ! -x "$anchor" ]; then
  anchor=""
  anchor_note="no anchor: simdjson_anchor_haswell was not built (is libsimdjson-dev installed?)"
elif ! grep -qw avx2 /proc/cpuinfo; then
  anchor=""
  anchor_note="no anchor: this CPU lacks AVX2, which its Haswell build needs"
fi

mkdir -p "$data"
cleanup() { rm -rf "$data"; }
trap cleanup EXIT

say "generating $entries entries"
export_file="$data/export.json"
fault_file="$data/fault.json"
"$build/bench/generate_export" "$entries" "$export_file"
"$build/bench/generate_export" "$entries" "$fault_file" --fault-at-end
# The floor writes records of the lengths logconv wrote; an untimed run finds them.
"$logconv" "$export_file" "$data/out.csv" 2>"$data/stderr"
"$floor" lengths "$data/out.csv" "$data/lengths.bin" 2>/dev/null
records="$(sed -n 's/.* \([0-9]*\) log entries wrote$/\1/p' "$data/stderr")"
[ "$records" = "$entries" ] || say "logconv wrote ${records:-?} records for $entries entries"
if [ -n "$anchor" ]; then
  # The anchor must see as many entries as logconv wrote records, or it did other work.
  anchor_line="$("$anchor" "$export_file")" || say "the anchor failed on the export"
  [ "${anchor_line%% *}" = "$records" ] ||
    say "the anchor read ${anchor_line%% *} entries, logconv wrote ${records:-?} records"
fi
rm -f "$data/out.csv"

# ---- one count: the instructions of a whole process, its start-up and the C library's
# share included. count LABEL EXPECTED_STATUS COMMAND...
labels=()
counts=()
count() {
  local label="$1" expected="$2"
  shift 2
  say "counting $label"
  local status=0
  valgrind --tool=callgrind --callgrind-out-file="$data/callgrind.out" \
    --log-file="$data/valgrind.log" "$@" >"$data/stdout" 2>"$data/stderr" || status=$?
  if [ "$status" -ne "$expected" ]; then
    say "$label exited with $status, expected $expected:"
    tail -3 "$data/stderr" "$data/valgrind.log" >&2
    exit 1
  fi
  labels+=("$label")
  counts+=("$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$data/callgrind.out")")
  rm -f "$data/callgrind.out" "$data/out.csv"
}

count "logconv" 0 "$logconv" "$export_file" "$data/out.csv"
count "logconv, syntax fault at the last byte" 1 "$logconv" "$fault_file" "$data/out.csv"
count "floor (read, then one write per record)" 0 \
  "$floor" write "$export_file" "$data/lengths.bin" "$data/out.csv"
count "floor read" 0 "$floor" read "$export_file"
[ -z "$anchor" ] || count "anchor (simdjson, built for Haswell)" 0 "$anchor" "$export_file"

# ---- the table; logconv beyond the floor is the work the first goal weighs against the anchor
anchor_count=0
[ -z "$anchor" ] || anchor_count="${counts[4]}"
labels+=("logconv - floor")
counts+=("$((counts[0] - counts[2]))")
printf '\nInstructions (valgrind %s, callgrind), %s entries, TZ=%s:\n\n' \
  "$(valgrind --version | sed 's/^valgrind-//')" "$entries" "$TZ"
printf '| program | instructions | per entry | vs anchor |\n|---|---:|---:|---:|\n'
for i in "${!labels[@]}"; do
  awk -v label="${labels[$i]}" -v n="${counts[$i]}" -v entries="$entries" \
    -v anchor="$anchor_count" 'BEGIN {
      grouped = n
      while (grouped ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", grouped)
      ratio = anchor > 0 ? sprintf("%.2fx", n / anchor) : ""
      printf "| %s | %s | %.0f | %s |\n", label, grouped, n / entries, ratio
    }'
done
[ -z "$anchor_note" ] || printf '\n%s\n' "$anchor_note"
