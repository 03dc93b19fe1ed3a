// Numbers of an export, from what their scan found to the types of the record: a float rounded
// exactly from the digits, or from the text where they do not decide, and a 64-bit integer.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "input/syntax.h"

namespace input {

__extension__ typedef unsigned __int128 Uint128;

// 5^0 to 5^27: the powers of five that fit 64 bits. 10^q = 5^q * 2^q, so the power of two
// goes into the float's exponent and only 5^q meets the digits.
inline constexpr int MaxPowerOfFive = 27;
inline constexpr std::array<std::uint64_t, MaxPowerOfFive + 1> PowersOfFive = [] {
  std::array<std::uint64_t, MaxPowerOfFive + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();
static_assert(PowersOfFive[MaxPowerOfFive] > std::numeric_limits<std::uint64_t>::max() / 5);

// The largest k for which digits moved up to bit 63 and divided by 5^k leave at least 2^25:
// 5^16 < 2^38 <= 5^17.
inline constexpr int MaxDivisorPower = 16;
static_assert(PowersOfFive[MaxDivisorPower] < std::uint64_t{1} << 38);
static_assert(PowersOfFive[MaxDivisorPower + 1] >= std::uint64_t{1} << 38);

static_assert(std::numeric_limits<float>::is_iec559 &&
              std::numeric_limits<float>::round_style == std::round_to_nearest);

// The float nearest to (n + tail) * 2^binaryExponent, ties to even, where tail lies in (0, 1)
// if `inexact` and is 0 otherwise; infinity beyond the largest finite float. Where inexact,
// n is at least 2^25, so that its bit 0 lies below the bits that decide the rounding and can
// stand for the tail. The result is not below the smallest normal float, and binaryExponent
// lies in [-126, 127].
inline float Scaled(std::uint64_t n, int binaryExponent, bool inexact) {
  // Converting the integer is the one rounding, to nearest with ties to even (the default
  // mode, which nothing here changes); the product with a power of two is then exact, or
  // infinity where the rounded value reaches 2^128.
  const auto rounded = static_cast<float>(n | std::uint64_t{inexact});
  return rounded * std::bit_cast<float>(static_cast<std::uint32_t>(binaryExponent + 127) << 23);
}

// RoundToFloat's common case, from the digits and their power of ten alone, computed exactly:
// for at most 19 digits (which have not wrapped) and a power of ten in [-16, 27]. NaN for the
// rest, and for what rounds beyond the largest finite float, which the text tells alike.
inline float RoundDirectly(const NumberValue& number) {
  constexpr float Undecided = std::numeric_limits<float>::quiet_NaN();
  if (number.DigitCount > 19) return Undecided;
  const std::uint64_t digits = number.Digits;
  if (digits == 0) return number.Negative ? -0.0f : 0.0f;  // whatever the exponent
  // Beyond 19 digits the exponent may have wrapped; beyond 64 it is out of reach anyway.
  if (number.ExponentDigits > 19 || number.Exponent > 64) return Undecided;
  // In 64 bits: the fraction's digits count the zeros before its first one too, however many.
  const auto written = static_cast<std::int64_t>(number.Exponent);
  const std::int64_t wholePower = (number.NegativeExponent ? -written : written) -
                                  static_cast<std::int64_t>(number.FractionDigits);
  if (wholePower > MaxPowerOfFive || wholePower < -MaxDivisorPower) return Undecided;
  const auto power = static_cast<int>(wholePower);
  // Values here lie in [10^-16, 10^46): normal floats, or beyond the largest.
  float magnitude = 0;
  if (power >= 0) {
    const Uint128 product = Uint128{digits} * PowersOfFive[static_cast<std::size_t>(power)];
    const auto high = static_cast<std::uint64_t>(product >> 64);
    const auto low = static_cast<std::uint64_t>(product);
    if (high == 0) {
      magnitude = Scaled(low, power, false);
    } else {
      // The product's top 64 bits; of those below, only whether one is set.
      const int dropped = 64 - std::countl_zero(high);  // [1, 63]: the product is below 2^127
      magnitude = Scaled(static_cast<std::uint64_t>(product >> dropped), power + dropped,
                         low << (64 - dropped) != 0);
    }
    if (std::isinf(magnitude)) return Undecided;
  } else {
    // The digits moved up to bit 63, over 5^k: a quotient of at least 2^25.
    const int leadingZeros = std::countl_zero(digits);
    const std::uint64_t dividend = digits << leadingZeros;
    const std::uint64_t divisor = PowersOfFive[static_cast<std::size_t>(-power)];
    magnitude = Scaled(dividend / divisor, power - leadingZeros, dividend % divisor != 0);
  }
  return number.Negative ? -magnitude : magnitude;
}

// RoundToFloat for what RoundDirectly leaves undecided, from the number's text (negative
// where it begins with a minus sign). Out of line, so that the direct path keeps no registers
// for the call.
std::optional<float> RoundFromText(std::string_view text, bool negative);

// The float nearest to a JSON number's exact decimal value, ties to even, rounded once;
// nothing when it rounds beyond the largest finite float. Tiny values become zero or
// subnormal, keeping their sign. `number` is the scan of `text`.
inline std::optional<float> RoundToFloat(const NumberValue& number, std::string_view text) {
  const float direct = RoundDirectly(number);
  if (!std::isnan(direct)) return direct;
  return RoundFromText(text, number.Negative);
}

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
