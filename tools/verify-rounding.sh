#!/usr/bin/env bash
# Checks the float rounding of JSON numbers exhaustively: builds tools/verify_rounding.cpp with
# the reader's number code into build/verify-rounding/ and runs it over every positive finite
# float, or over the bit patterns FIRST_BITS to LAST_BITS (hex) where given.
#
# Usage: tools/verify-rounding.sh [FIRST_BITS LAST_BITS]
#   e.g. tools/verify-rounding.sh 50096382 501502F9   # the floats from 9.22e9 to 1e10
# Each float's texts are its shortest, the midpoint above it cut to 19 digits down and up, and
# where the midpoint is exact, the 19-digit texts either side of it. Prints each failing text
# (the first 100), progress on standard error, and last "N passed, M failed", N and M counting
# texts; exits 0 when nothing failed. The full range took 20 minutes on a busy 2-core VM.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/verify-rounding
mkdir -p "$out"
# As the release build compiles, with the project's warnings.
g++ -std=c++20 -O3 -DNDEBUG -pthread -I. \
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror \
  tools/verify_rounding.cpp input/number.cpp -o "$out/verify_rounding"
exec "$out/verify_rounding" "$@"
