#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time. Fails on any finding,
# which libFuzzer keeps as build/fuzz/findings/TARGET-crash-* (or -timeout-, -oom-).
#
# Usage: tools/fuzz.sh [SECONDS_PER_TARGET [LIBFUZZER_FLAG...]]
#   SECONDS_PER_TARGET defaults to $FUZZ_SECONDS, or else 60.
#   e.g. tools/fuzz.sh 3600 -jobs=2 -workers=2   # an hour per target, two processes
# The corpus each run grows is kept in build/fuzz/corpus/TARGET and seeded from
# fuzz/corpus/TARGET, so later runs go on from where earlier ones got to.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-60}}"
shift $(($# > 0 ? 1 : 0))

tools/setup-debian.sh fuzz

cmake --preset fuzz
cmake --build --preset fuzz -j2

root="$PWD"
mkdir -p build/fuzz/findings
failed=()
for target in reader timestamp records; do
  corpus="build/fuzz/corpus/$target"
  log="build/fuzz/findings/$target.log"
  mkdir -p "$corpus"
  flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$root/build/fuzz/findings/$target-")
  [ -f "fuzz/$target.dict" ] && flags+=(-dict="fuzz/$target.dict")
  echo "== fuzz_$target for ${seconds}s"
  if build/fuzz/fuzz/"fuzz_$target" "${flags[@]}" "$@" "$corpus" "fuzz/corpus/$target" \
      >"$log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' \
      "$log" || true
    grep -E '^#[0-9]+ +DONE' "$log" | tail -1 || true
  else
    echo "fuzz_$target FAILED; its log ($log) ends:"
    tail -n 40 "$log"
    failed+=("fuzz_$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs in build/fuzz/findings/)"
  exit 1
fi
echo "no findings"
