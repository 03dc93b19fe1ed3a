#!/usr/bin/env bash
# Checks the float rounding of JSON numbers exhaustively: builds tools/verify_rounding.cpp with
# the reader's number code into build/verify-rounding/ and runs it over every positive finite
# float, or over the bit patterns FIRST_BITS to LAST_BITS (hex) where given.
#
# Usage: tools/verify-rounding.sh [FIRST_BITS LAST_BITS]
#   e.g. tools/verify-rounding.sh 501AA000 502CE6B2   # the floats from 1e10 / 1.08 to 1e10
# Prints each failing text (the first 100), progress on standard error, and last
# "N passed, M failed"; exits 0 when nothing failed. The full range takes about ESTIMATE on a
# 2-core machine.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/verify-rounding
mkdir -p "$out"
# As the release build compiles, with the project's warnings.
g++ -std=c++20 -O3 -DNDEBUG -pthread -I. \
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror \
  tools/verify_rounding.cpp input/number.cpp -o "$out/verify_rounding"
exec "$out/verify_rounding" "$@"
