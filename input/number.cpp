// Exact decimal-to-float rounding for JSON numbers.
#include "input/number.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace input {
namespace {

__extension__ typedef unsigned __int128 Uint128;

// 5^0 to 5^27: the powers of five that fit 64 bits. 10^q = 5^q * 2^q, so the power of two
// goes into the float's exponent and only 5^q meets the digits.
constexpr int MaxPowerOfFive = 27;
constexpr std::array<std::uint64_t, MaxPowerOfFive + 1> PowersOfFive = [] {
  std::array<std::uint64_t, MaxPowerOfFive + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();
static_assert(PowersOfFive[MaxPowerOfFive] > std::numeric_limits<std::uint64_t>::max() / 5);

// The largest k for which digits moved up to bit 63 and divided by 5^k leave at least 2^25:
// 5^16 < 2^38 <= 5^17.
constexpr int MaxDivisorPower = 16;
static_assert(PowersOfFive[MaxDivisorPower] < std::uint64_t{1} << 38);
static_assert(PowersOfFive[MaxDivisorPower + 1] >= std::uint64_t{1} << 38);

static_assert(std::numeric_limits<float>::is_iec559 &&
              std::numeric_limits<float>::round_style == std::round_to_nearest);

// The float nearest to (n + tail) * 2^binaryExponent, ties to even, where tail lies in (0, 1)
// if `inexact` and is 0 otherwise; infinity beyond the largest finite float. Where inexact,
// n is at least 2^25, so that its bit 0 lies below the bits that decide the rounding and can
// stand for the tail. The result is not below the smallest normal float, and binaryExponent
// lies in [-126, 127].
float Scaled(std::uint64_t n, int binaryExponent, bool inexact) {
  // Converting the integer is the one rounding, to nearest with ties to even (the default
  // mode, which nothing here changes); the product with a power of two is then exact, or
  // infinity where the rounded value reaches 2^128.
  const auto rounded = static_cast<float>(n | std::uint64_t{inexact});
  return rounded * std::bit_cast<float>(static_cast<std::uint32_t>(binaryExponent + 127) << 23);
}

// RoundToFloat from the digits and their power of ten alone, computed exactly: for at most 19
// digits (which have not wrapped) and a power of ten in [-16, 27]. NaN for the rest, and for
// what rounds beyond the largest finite float, which the text tells alike.
float RoundDirectly(const NumberValue& number) {
  constexpr float Undecided = std::numeric_limits<float>::quiet_NaN();
  if (number.DigitCount > 19) return Undecided;
  const std::uint64_t digits = number.Digits;
  if (digits == 0) return number.Negative ? -0.0f : 0.0f;  // whatever the exponent
  // Beyond 19 digits the exponent may have wrapped; beyond 64 it is out of reach anyway.
  if (number.ExponentDigits > 19 || number.Exponent > 64) return Undecided;
  const auto written = static_cast<int>(number.Exponent);
  const int power =
      (number.NegativeExponent ? -written : written) - static_cast<int>(number.FractionDigits);
  // Values here lie in [10^-16, 10^46): normal floats, or beyond the largest.
  float magnitude = 0;
  if (power >= 0) {
    if (power > MaxPowerOfFive) return Undecided;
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
    if (power < -MaxDivisorPower) return Undecided;
    // The digits moved up to bit 63, over 5^k: a quotient of at least 2^25.
    const int leadingZeros = std::countl_zero(digits);
    const std::uint64_t dividend = digits << leadingZeros;
    const std::uint64_t divisor = PowersOfFive[static_cast<std::size_t>(-power)];
    magnitude = Scaled(dividend / divisor, power - leadingZeros, dividend % divisor != 0);
  }
  return number.Negative ? -magnitude : magnitude;
}

// Whether a JSON number that is not zero is at least 1 in magnitude.
bool AtLeastOne(std::string_view number) {
  std::size_t i = number.front() == '-' ? 1 : 0;
  const std::size_t integerStart = i;
  while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
  // The value lies in [10^(position - 1), 10^position) before the exponent applies.
  auto position = static_cast<std::ptrdiff_t>(i - integerStart);
  if (number[integerStart] == '0') {  // then the integer part is "0": JSON has no other
    position = 0;
    if (i < number.size() && number[i] == '.') {
      for (++i; i < number.size() && number[i] == '0'; ++i) --position;
    }
  }
  i = number.find_first_of("eE", i);
  if (i == std::string_view::npos) return position > 0;
  ++i;
  const bool negativeExponent = number[i] == '-';
  if (number[i] == '+' || number[i] == '-') ++i;
  // Beyond the text's length, which bounds position, the exponent's sign decides alone.
  const auto saturation = static_cast<std::ptrdiff_t>(number.size());
  std::ptrdiff_t exponent = 0;
  for (; i < number.size() && exponent <= saturation; ++i)
    exponent = exponent * 10 + (number[i] - '0');
  return position + (negativeExponent ? -exponent : exponent) > 0;
}

// RoundToFloat for what RoundDirectly leaves, from the text. Out of line, so that the direct
// path keeps no registers for the call.
[[gnu::noinline]] std::optional<float> RoundFromText(std::string_view text, bool negative) {
  // libstdc++ 12 rounds exactly from the whole text, however long, on Linux and mingw-w64
  // alike (rounding_oracle_test.cpp checks it on both).
  float value = 0;
  const char* const end = text.data() + text.size();
  if (std::from_chars(text.data(), end, value).ec == std::errc{}) return value;
  // Out of range, the value left untouched: from_chars says so for both ends alike, from
  // 2^128 - 2^103 upwards and at or below 2^-150, half the smallest subnormal.
  if (AtLeastOne(text)) return std::nullopt;
  return negative ? -0.0f : 0.0f;
}

}  // namespace

std::optional<float> RoundToFloat(const NumberValue& number, std::string_view text) {
  const float direct = RoundDirectly(number);
  if (!std::isnan(direct)) return direct;
  return RoundFromText(text, number.Negative);
}

}  // namespace input
