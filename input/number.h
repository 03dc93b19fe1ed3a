// Numbers of an export, from their JSON text to the types of the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace input {

// Both take the text of a valid JSON number that at least eight more bytes follow in memory
// (the reader's window has them): its digits are read eight at a time, and a run of them may
// be read past its end, though nothing past it counts.

// The float nearest to a JSON number's exact decimal value, ties to even, rounded once from
// the text. Nothing when it rounds beyond the largest finite float; tiny values become zero
// or subnormal.
std::optional<float> RoundToFloat(std::string_view number);

// A JSON number written as an integer (no fraction, no exponent) within the signed 64-bit
// range; nothing otherwise.
std::optional<std::int64_t> ParseInteger(std::string_view number);

}  // namespace input
