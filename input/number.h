// Numbers of an export, from what their scan found to the types of the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "input/syntax.h"

namespace input {

// The float nearest to a JSON number's exact decimal value, ties to even, rounded once: from the
// digits its scan met where they are few, else from its text. Nothing when it rounds beyond the
// largest finite float; tiny values become zero or subnormal.
std::optional<float> RoundToFloat(const NumberValue& number, std::string_view text);

// A JSON number written as an integer (no fraction, no exponent) within the signed 64-bit
// range; nothing otherwise.
std::optional<std::int64_t> ToInteger(const NumberValue& number);

// The same from a valid JSON number's text alone, which at least eight more readable bytes
// follow, none a digit: it is scanned first.
std::optional<float> RoundToFloat(std::string_view number);
std::optional<std::int64_t> ParseInteger(std::string_view number);

}  // namespace input
