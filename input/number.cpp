// Exact decimal-to-float rounding and integer parsing for JSON numbers.
#include "input/number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "input/bytes.h"

namespace input {
namespace {

constexpr double ExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

// One correctly rounded double operation; rounding that double to a float again is exact
// unless the double landed on a point halfway between two floats.
std::optional<float> RoundFromDigits(const NumberValue& number) {
  if (number.DigitCount > 19 || number.Digits > (std::uint64_t{1} << 53)) return std::nullopt;
  if (number.ExponentDigits > 3) return std::nullopt;
  const auto exponent = static_cast<int>(number.Exponent);
  const int powerOfTen =
      (number.NegativeExponent ? -exponent : exponent) - static_cast<int>(number.FractionDigits);
  if (number.Digits == 0) return number.Negative ? -0.0f : 0.0f;
  if (powerOfTen < -22 || powerOfTen > 22) return std::nullopt;
  const auto digits = static_cast<double>(number.Digits);
  const double value = powerOfTen < 0 ? digits / ExactPowersOfTen[-powerOfTen]
                                      : digits * ExactPowersOfTen[powerOfTen];
  // The value lies within [1e-22, 2^53 * 1e22], where floats are normal, and their halfway
  // points have the lowest 29 of a double's 52 fraction bits equal to 1 followed by zeros.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & ((std::uint64_t{1} << 29) - 1)) == (std::uint64_t{1} << 28)) return std::nullopt;
  const auto rounded = static_cast<float>(value);
  return number.Negative ? -rounded : rounded;
}

namespace {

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

}  // namespace

std::optional<float> RoundToFloat(const NumberValue& number, std::string_view text) {
  if (auto common = RoundFromDigits(number)) return common;
  // libstdc++ 12 rounds exactly from the whole text, however long, on Linux and mingw-w64
  // alike (rounding_oracle_test.cpp checks it on both).
  float value = 0;
  const char* const end = text.data() + text.size();
  if (std::from_chars(text.data(), end, value).ec == std::errc{}) return value;
  // Out of range, the value left untouched: from_chars says so for both ends alike, from
  // 2^128 - 2^103 upwards and at or below 2^-150, half the smallest subnormal.
  if (AtLeastOne(text)) return std::nullopt;
  return number.Negative ? -0.0f : 0.0f;
}

}  // namespace input
