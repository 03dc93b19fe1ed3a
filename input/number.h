// Numbers of an export, from what their scan found to the types of the record.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "input/syntax.h"

namespace input {

// The float nearest to a JSON number's exact decimal value, ties to even, rounded once;
// nothing when it rounds beyond the largest finite float. Tiny values become zero or
// subnormal, keeping their sign. `number` is the scan of `text`, which at least eight more
// readable bytes follow, none a digit. Up to 19 digits with a power of ten from 10^-16 to
// 10^27 are rounded from the scan's digits, exactly; the rest from the text.
std::optional<float> RoundToFloat(const NumberValue& number, std::string_view text);

// A JSON number written as an integer (no fraction, no exponent) within the signed 64-bit
// range; nothing otherwise.
inline std::optional<std::int64_t> ToInteger(const NumberValue& number) {
  // 19 digits cannot overflow 64 bits; JSON has no leading zeros, so more are at least 10^19.
  if (number.HasPoint || number.ExponentDigits > 0 || number.DigitCount > 19) return std::nullopt;
  constexpr std::uint64_t Limit = std::uint64_t{1} << 63;
  const std::uint64_t magnitude = number.Digits;
  if (magnitude > (number.Negative ? Limit : Limit - 1)) return std::nullopt;
  if (!number.Negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == Limit ? std::numeric_limits<std::int64_t>::min()
                            : -static_cast<std::int64_t>(magnitude);
}

}  // namespace input
