// Rounding a JSON number's text to a float, where its digits alone do not decide.
#include "input/number.h"

#include <charconv>
#include <cstddef>
#include <system_error>

namespace input {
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

std::optional<float> RoundFromText(std::string_view text, bool negative) {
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

}  // namespace input
