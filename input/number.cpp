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

constexpr std::uint64_t PowersOfTen[9] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};

// Appends the digits from p on to value, eight at a time (bytes after them are read but do not
// count); returns how many there are. Wraps silently past 19.
std::size_t TakeDigits(const char* p, std::uint64_t& value) {
  for (std::size_t count = 0;; count += 8) {
    const std::uint64_t word = LoadEightBytes(reinterpret_cast<const unsigned char*>(p + count));
    const int digits = LeadingDigits(word);
    if (digits == 0) return count;
    // The digits' values, the first lowest, moved up so that zeros stand before them.
    std::uint64_t chunk = (word ^ EachByte('0')) << (8 * (8 - digits));
    chunk = chunk * 10 + (chunk >> 8);  // pairs of digits
    chunk = (((chunk & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
             (((chunk >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
            32;
    value = value * PowersOfTen[digits] + chunk;
    if (digits < 8) return count + static_cast<std::size_t>(digits);
  }
}

constexpr double ExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common case through one correctly rounded double operation: at most 19 digits whose
// value fits a double's 53 bits, and a power of ten that doubles hold exactly. Rounding that
// double to a float again is exact unless the double landed on a point halfway between two
// floats. Nothing where this does not apply. It stays in front of std::from_chars because
// timestamps (1712345678.123, 1.712345678e9) take 15-25% less time here.
std::optional<float> RoundCommon(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  std::size_t digitCount = TakeDigits(p, digits);
  p += digitCount;
  int powerOfTen = 0;
  if (p < end && *p == '.') {
    const std::size_t fractionDigits = TakeDigits(++p, digits);
    p += fractionDigits;
    digitCount += fractionDigits;
    powerOfTen = -static_cast<int>(std::min<std::size_t>(fractionDigits, 1000));
  }
  if (digitCount > 19 || digits > (std::uint64_t{1} << 53)) return std::nullopt;
  if (p < end) {  // an exponent
    ++p;
    const bool negativeExponent = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (end - p > 3) return std::nullopt;
    int exponent = 0;
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    powerOfTen += negativeExponent ? -exponent : exponent;
  }
  if (digits == 0) return negative ? -0.0f : 0.0f;
  if (powerOfTen < -22 || powerOfTen > 22) return std::nullopt;
  const double value = powerOfTen < 0 ? static_cast<double>(digits) / ExactPowersOfTen[-powerOfTen]
                                      : static_cast<double>(digits) * ExactPowersOfTen[powerOfTen];
  // Normal floats only; their halfway points have the lowest 29 of a double's 52 fraction
  // bits equal to 1 followed by zeros.
  if (value < 0x1p-126 || value >= 0x1p127) return std::nullopt;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & ((std::uint64_t{1} << 29) - 1)) == (std::uint64_t{1} << 28)) return std::nullopt;
  const auto rounded = static_cast<float>(value);
  return negative ? -rounded : rounded;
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

}  // namespace

std::optional<float> RoundToFloat(std::string_view number) {
  if (auto common = RoundCommon(number)) return common;
  // libstdc++ 12 rounds exactly from the whole text, however long, on Linux and mingw-w64
  // alike (rounding_oracle_test.cpp checks it on both).
  float value = 0;
  const char* const end = number.data() + number.size();
  if (std::from_chars(number.data(), end, value).ec == std::errc{}) return value;
  // Out of range, the value left untouched: from_chars says so for both ends alike, from
  // 2^128 - 2^103 upwards and at or below 2^-150, half the smallest subnormal.
  if (AtLeastOne(number)) return std::nullopt;
  return number.front() == '-' ? -0.0f : 0.0f;
}

std::optional<std::int64_t> ParseInteger(std::string_view number) {
  const bool negative = number.front() == '-';
  const std::size_t first = negative ? 1 : 0;
  if (number.size() - first > 19) return std::nullopt;  // at least 10^19
  std::uint64_t magnitude = 0;                          // 19 digits cannot overflow 64 bits
  if (TakeDigits(number.data() + first, magnitude) != number.size() - first) {
    return std::nullopt;  // a fraction or an exponent
  }
  constexpr std::uint64_t Limit = std::uint64_t{1} << 63;
  if (magnitude > (negative ? Limit : Limit - 1)) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == Limit ? std::numeric_limits<std::int64_t>::min()
                            : -static_cast<std::int64_t>(magnitude);
}

}  // namespace input
