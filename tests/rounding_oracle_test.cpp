// RoundToFloat against an exact check written here: a decimal's value is compared, in
// big-integer arithmetic, with the points halfway between the float returned and its two
// neighbours. Ties must go to the even mantissa, and anything from the point halfway
// between the largest float and 2^128 upwards must be reported as overflow.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/number.h"
#include "tests/padded_number.h"

namespace {

// A non-negative integer of any size, in 32-bit words, least significant first.
class Big {
 public:
  explicit Big(std::uint64_t value = 0) {
    for (; value != 0; value >>= 32) Words.push_back(static_cast<std::uint32_t>(value));
  }

  static Big FromDigits(std::string_view digits) {
    Big result;
    for (std::size_t i = 0; i < digits.size(); i += 9) {  // nine digits at a time
      const std::string_view chunk = digits.substr(i, 9);
      std::uint32_t value = 0, scale = 1;
      for (const char c : chunk) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        scale *= 10;
      }
      result.Multiply(scale).Add(value);
    }
    return result;
  }

  Big& Multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& word : Words) {
      const std::uint64_t product = std::uint64_t{word} * factor + carry;
      word = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) Words.push_back(static_cast<std::uint32_t>(carry));
    Trim();
    return *this;
  }
  Big& Add(std::uint32_t value) {
    std::uint64_t carry = value;
    for (std::size_t i = 0; carry != 0; ++i) {
      if (i == Words.size()) Words.push_back(0);
      const std::uint64_t sum = std::uint64_t{Words[i]} + carry;
      Words[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    return *this;
  }
  Big& MultiplyByPowerOfTen(std::int64_t exponent) {
    for (; exponent >= 9; exponent -= 9) Multiply(1'000'000'000);
    for (; exponent > 0; --exponent) Multiply(10);
    return *this;
  }
  Big& MultiplyByPowerOfTwo(std::int64_t exponent) {
    for (; exponent >= 31; exponent -= 31) Multiply(std::uint32_t{1} << 31);
    return Multiply(std::uint32_t{1} << exponent);
  }
  // Divides in place and returns the remainder.
  std::uint32_t Divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = Words.size(); i-- > 0;) {
      const std::uint64_t current = (remainder << 32) | Words[i];
      Words[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    Trim();
    return static_cast<std::uint32_t>(remainder);
  }
  std::string ToDecimal() const {
    if (Words.empty()) return "0";
    Big rest = *this;
    std::string reversed;
    while (!rest.Words.empty()) {
      std::uint32_t chunk = rest.Divide(1'000'000'000);
      for (int i = 0; i < 9; ++i, chunk /= 10) reversed += static_cast<char>('0' + chunk % 10);
    }
    while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
    return {reversed.rbegin(), reversed.rend()};
  }

  friend int Compare(const Big& a, const Big& b) {
    if (a.Words.size() != b.Words.size()) return a.Words.size() < b.Words.size() ? -1 : 1;
    for (std::size_t i = a.Words.size(); i-- > 0;) {
      if (a.Words[i] != b.Words[i]) return a.Words[i] < b.Words[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void Trim() {
    while (!Words.empty() && Words.back() == 0) Words.pop_back();
  }
  std::vector<std::uint32_t> Words;
};

// A JSON number's exact value: Digits * 10^Exponent, with no leading or trailing zero digit
// (no digits at all for zero).
struct ExactDecimal {
  bool Negative = false;
  std::string Digits;
  std::int64_t Exponent = 0;
};

ExactDecimal ParseExact(std::string_view text) {
  ExactDecimal d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.Negative = true;
    ++i;
  }
  std::string digits;
  std::int64_t exponent = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      digits += text[i];
      --exponent;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    std::int64_t written = 0;  // saturates far beyond any float's reach
    for (; i < text.size(); ++i)
      written = std::min<std::int64_t>(written * 10 + (text[i] - '0'), 1'000'000'000'000'000);
    exponent += negative ? -written : written;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return d;
  const std::size_t last = digits.find_last_not_of('0');
  d.Digits = digits.substr(first, last - first + 1);
  d.Exponent = exponent + static_cast<std::int64_t>(digits.size() - 1 - last);
  return d;
}

// The sign of value - mantissa * 2^binaryExponent, for a decimal within a float's reach.
int CompareWithBinary(const ExactDecimal& value, std::uint64_t mantissa,
                      std::int64_t binaryExponent) {
  Big left = Big::FromDigits(value.Digits);
  Big right(mantissa);
  if (value.Exponent >= 0) {
    left.MultiplyByPowerOfTen(value.Exponent);
  } else {
    right.MultiplyByPowerOfTen(-value.Exponent);
  }
  if (binaryExponent >= 0) {
    right.MultiplyByPowerOfTwo(binaryExponent);
  } else {
    left.MultiplyByPowerOfTwo(-binaryExponent);
  }
  return Compare(left, right);
}

// Whether `got` is RoundToFloat's correct answer for `text`, decided exactly.
testing::AssertionResult IsCorrectRounding(std::string_view text, std::optional<float> got) {
  const ExactDecimal value = ParseExact(text);
  auto fail = [&](const char* why) {
    return testing::AssertionFailure()
           << text << " gave "
           << (got ? std::to_string(std::bit_cast<std::uint32_t>(*got)) + " (bits)"
                   : std::string("overflow"))
           << ": " << why;
  };
  // Decimal magnitude: value lies in [10^(leading - 1), 10^leading).
  const std::int64_t leading = static_cast<std::int64_t>(value.Digits.size()) + value.Exponent;
  const bool zero = value.Digits.empty();

  // 2^128 - 2^103, halfway between the largest float and 2^128: overflow from here up.
  const std::uint64_t overflowMantissa = (std::uint64_t{1} << 25) - 1;
  const bool overflows =
      !zero &&
      (leading > 39 || (leading >= -46 && CompareWithBinary(value, overflowMantissa, 103) >= 0));
  if (!got) return overflows ? testing::AssertionSuccess() : fail("not an overflow");
  if (overflows) return fail("should be an overflow");
  if (std::isnan(*got) || std::isinf(*got)) return fail("not a finite float");
  if (std::signbit(*got) != value.Negative) return fail("wrong sign");

  // The float as mantissa * 2^exponent, exponent at least -149 (subnormals too).
  const float magnitude = std::fabs(*got);
  std::uint64_t mantissa = 0;
  std::int64_t exponent = -149;
  if (magnitude != 0) {
    int frexpExponent = 0;
    const float fraction = std::frexp(magnitude, &frexpExponent);  // [0.5, 1)
    mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    exponent = frexpExponent - 24;
    for (; exponent < -149; ++exponent) mantissa >>= 1;  // exact for a subnormal
  }
  const bool even = mantissa % 2 == 0;
  if (zero) return magnitude == 0 ? testing::AssertionSuccess() : fail("zero is not zero");
  if (leading < -46) {  // below 10^-47, far under 2^-150
    return magnitude == 0 ? testing::AssertionSuccess() : fail("should underflow to zero");
  }

  // Halfway to the next float up: (2m + 1) * 2^(e - 1).
  const int aboveUpper = CompareWithBinary(value, 2 * mantissa + 1, exponent - 1);
  if (aboveUpper > 0 || (aboveUpper == 0 && !even)) return fail("the next float up is nearer");
  if (mantissa == 0) return testing::AssertionSuccess();
  // Halfway to the next float down; a quarter step below a power of two, where the step
  // below is half as wide.
  const bool binadeBottom = mantissa == (std::uint64_t{1} << 23) && exponent > -149;
  const int belowLower = binadeBottom ? CompareWithBinary(value, 4 * mantissa - 1, exponent - 2)
                                      : CompareWithBinary(value, 2 * mantissa - 1, exponent - 1);
  if (belowLower < 0 || (belowLower == 0 && !even)) return fail("the next float down is nearer");
  return testing::AssertionSuccess();
}

// The exact decimal text of mantissa * 2^exponent, without an exponent part.
std::string PlainDecimal(std::uint64_t mantissa, std::int64_t exponent) {
  Big value(mantissa);
  if (exponent >= 0) return value.MultiplyByPowerOfTwo(exponent).ToDecimal();
  // m * 2^-k = m * 5^k / 10^k
  for (std::int64_t k = 0; k < -exponent; ++k) value.Multiply(5);
  std::string digits = value.ToDecimal();
  const auto places = static_cast<std::size_t>(-exponent);
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  std::string text = digits.substr(0, digits.size() - places);
  text += '.';
  text += digits.substr(digits.size() - places);
  return text;
}

// The same value as d.ddd...e±x.
std::string Scientific(const std::string& plain) {
  const ExactDecimal d = ParseExact(plain);
  std::string text = d.Digits.substr(0, 1);
  if (d.Digits.size() > 1) {
    text += '.';
    text += d.Digits.substr(1);
  }
  return text + "e" + std::to_string(d.Exponent + static_cast<std::int64_t>(d.Digits.size()) - 1);
}

// `plain` with `zeros` zero digits appended after the point.
std::string Padded(std::string plain, std::size_t zeros) {
  if (plain.find('.') == std::string::npos) plain += '.';
  return plain + std::string(zeros, '0');
}

// One unit more, or less, in the last digit (the value must stay positive).
std::string NudgedUp(std::string text) {
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == '.') continue;
    if (text[i] != '9') {
      ++text[i];
      return text;
    }
    text[i] = '0';
  }
  return "1" + text;
}
std::string NudgedDown(std::string text) {
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == '.') continue;
    if (text[i] != '0') {
      --text[i];
      break;
    }
    text[i] = '9';
  }
  return text;
}

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

void ExpectRounding(const std::string& text, float expected) {
  SCOPED_TRACE(text.size() > 200 ? text.substr(0, 100) + "..." + text.substr(text.size() - 100)
                                 : text);
  const std::optional<float> got = RoundPadded(text);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(Bits(*got), Bits(expected));
  EXPECT_TRUE(IsCorrectRounding(text, got));
}

TEST(RoundToFloatOracle, BoundaryDecimals) {
  // Built by appending: GCC 12 at -O2 (mingw-w64) misreads "0." + std::string as overlapping.
  std::string tinyOne = "0.";
  tinyOne.append(300, '0').append("1e+301");
  const std::string longOne = "1" + std::string(400, '0') + "e-400";
  const float minSubnormal = std::numeric_limits<float>::denorm_min();
  struct Row {
    std::string Text;
    std::optional<float> Expected;
  } const rows[] = {
      {"0", 0.0f},
      {"-0", -0.0f},
      {"-0.000e-7", -0.0f},
      {"0e99999999999", 0.0f},
      {"1e-99999999999", 0.0f},
      {"-1e-99999999999", -0.0f},
      {"1e99999999999", std::nullopt},
      {"-1e99999999999", std::nullopt},
      {"1e0000000000000000000000000039", std::nullopt},
      {"1e39", std::nullopt},
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {tinyOne, 1.0f},
      {longOne, 1.0f},
      {"-1.5", -1.5f},
      // 2^-149, the smallest subnormal, and 2^-150, half of it: a tie that goes to zero.
      {"1.40129846432481707092372958328991613128026194187651577175706828388979108268586060148"
       "663818836212158203125e-45",
       minSubnormal},
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743"
       "319094181060791015625e-46",
       0.0f},
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743"
       "319094181060791015626e-46",
       minSubnormal},
      {"-7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743"
       "319094181060791015626e-46",
       -minSubnormal},
      {"1E-0000000000000000000000045", minSubnormal},
      {"1.1754942e-38", std::bit_cast<float>(std::uint32_t{0x007FFFFF})},  // largest subnormal
      // The largest float, and 2^128 - 2^103 halfway above it, which rounds to 2^128.
      {"340282346638528859811704183484516925440", FLT_MAX},
      {"340282356779733661637539395458142568447.999999999999999999999999999999", FLT_MAX},
      {"3.4028235677973366e38", FLT_MAX},
      {"-3.4028235677973366e38", -FLT_MAX},
      {"340282356779733661637539395458142568448", std::nullopt},
      {"-340282356779733661637539395458142568448", std::nullopt},
      {"3.4028235677973366163753939545814256844800000000000000000000000000001e38", std::nullopt},
      {"3.40282357e38", std::nullopt},
      // Floats lie 128 apart above 2^30: ties go to the even step, and a tie's last digits
      // decide even far behind the point.
      {"1073741888", 1073741824.0f},
      {"1073742016", 1073742080.0f},
      {"1073741888.0000000001", 1073741952.0f},
      {"1073741887.9999999999999999999999999999999999999999999", 1073741824.0f},
      {"1.073741888000000000000000000000000000000000000000000000000000000000001e9", 1073741952.0f},
      {"16777217", 16777216.0f},
      {"16777219", 16777220.0f},
      {"-16777219", -16777220.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text.size() > 80 ? row.Text.substr(0, 80) + "..." : row.Text);
    const std::optional<float> got = RoundPadded(row.Text);
    EXPECT_TRUE(IsCorrectRounding(row.Text, got));
    ASSERT_EQ(got.has_value(), row.Expected.has_value());
    if (got) {
      EXPECT_EQ(Bits(*got), Bits(*row.Expected));
    }
  }
}

// Floats whose neighbourhoods matter: zero, subnormals, the normal range's ends, powers of
// two (where the step changes), 2^24 and 2^30, then random ones.
std::vector<float> InterestingFloats() {
  std::vector<float> floats = {0.0f,
                               std::numeric_limits<float>::denorm_min(),
                               std::bit_cast<float>(std::uint32_t{2}),
                               std::bit_cast<float>(std::uint32_t{0x007FFFFF}),
                               FLT_MIN,
                               std::nextafter(FLT_MAX, 0.0f),
                               1.0f,
                               std::nextafter(1.0f, 0.0f),
                               16777216.0f,
                               1073741824.0f,
                               2147483648.0f,
                               1e-30f,
                               1e30f};
  std::mt19937 random(20261215);
  for (int i = 0; i < 400; ++i) {
    const auto bits = static_cast<std::uint32_t>(random() % 0x7F7FFFFF);  // below FLT_MAX
    floats.push_back(std::bit_cast<float>(bits));
  }
  return floats;
}

// The point halfway between `lower` (not negative) and the float after it, written out in full,
// and which of the two a tie goes to: the one with the even mantissa.
struct Tie {
  std::string Halfway;
  float Upper;
  float Even;
};
Tie TieAbove(float lower) {
  const float upper = std::nextafter(lower, FLT_MAX);
  int frexpExponent = 0;
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(std::frexp(lower, &frexpExponent), 24));
  std::int64_t exponent = lower == 0 ? -149 : frexpExponent - 24;
  for (; exponent < -149; ++exponent) mantissa >>= 1;  // subnormals
  // (2m + 1) * 2^(e - 1)
  return {PlainDecimal(2 * mantissa + 1, exponent - 1), upper, mantissa % 2 == 0 ? lower : upper};
}

// The tie itself, with either sign and in scientific form, rounds to the even neighbour.
void ExpectTieRounding(const Tie& tie) {
  for (const bool negative : {false, true}) {
    const std::string sign = negative ? "-" : "";
    const float direction = negative ? -1.0f : 1.0f;
    ExpectRounding(sign + tie.Halfway, direction * tie.Even);
    ExpectRounding(sign + Scientific(tie.Halfway), direction * tie.Even);
  }
}

TEST(RoundToFloatOracle, HalfwayBetweenNeighbours) {
  for (const float lower : InterestingFloats()) {
    const Tie tie = TieAbove(lower);
    ExpectTieRounding(tie);
    for (const bool negative : {false, true}) {
      const std::string sign = negative ? "-" : "";
      const float direction = negative ? -1.0f : 1.0f;
      for (const std::size_t zeros : {1u, 20u, 300u}) {
        const std::string padded = Padded(tie.Halfway, zeros);
        ExpectRounding(sign + padded, direction * tie.Even);
        ExpectRounding(sign + NudgedUp(padded), direction * tie.Upper);
        ExpectRounding(sign + NudgedDown(padded), direction * lower);
      }
    }
  }
}

TEST(RoundToFloatOracle, RandomDecimals) {
  std::mt19937 random(15122026);
  auto below = [&random](std::uint32_t bound) {
    return static_cast<std::uint32_t>(random() % bound);
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = below(2) == 0 ? "-" : "";
    const std::uint32_t length = below(8) == 0 ? 100 + below(400) : 1 + below(25);
    std::string digits;
    for (std::uint32_t k = 0; k < length; ++k) digits += static_cast<char>('0' + below(10));
    const std::uint32_t point = below(length + 1);  // digits before the point
    std::string integer = digits.substr(0, point);
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
    text += integer.empty() ? "0" : integer;
    if (point < length) {
      text += '.';
      text += digits.substr(point);
    }
    if (below(3) != 0) {
      const std::int64_t exponent =
          static_cast<std::int64_t>(below(120)) - 70 - (length > 100 ? length : 0);
      text += below(2) == 0 ? 'e' : 'E';
      text += std::to_string(exponent);
    }
    EXPECT_TRUE(IsCorrectRounding(text, RoundPadded(text)));
  }
}

// Mantissas of 17 to 19 digits, more than a double holds, with powers of ten across those that
// the digits alone decide (10^-16 to 10^27) and beyond them, written in each way.
TEST(RoundToFloatOracle, RandomDecimalsOfSeventeenToNineteenDigits) {
  std::mt19937 random(20260405);
  auto below = [&random](std::uint32_t bound) {
    return static_cast<std::uint32_t>(random() % bound);
  };
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t length = 17 + below(3);
    std::string digits(1, static_cast<char>('1' + below(9)));
    while (digits.size() < length) digits += static_cast<char>('0' + below(10));
    const auto power = static_cast<std::int64_t>(below(50)) - 20;  // [-20, 29]
    const std::uint32_t point = below(length + 1);  // digits before the point; 0 writes "0."
    std::string text = below(2) == 0 ? "-" : "";
    text += point == 0 ? "0" : digits.substr(0, point);
    if (point < length) text.append(".").append(digits, point);
    const std::int64_t exponent = power + static_cast<std::int64_t>(length - point);
    if (exponent != 0 || below(2) == 0) text.append("e").append(std::to_string(exponent));
    EXPECT_TRUE(IsCorrectRounding(text, RoundPadded(text)));
  }
}

// Halfway points between floats from 2^8 to 2^63 have at most 19 significant digits and a
// power of ten of at least -16: each tie, and one unit more or less in its last digit, is
// decided by the digits alone.
TEST(RoundToFloatOracle, HalfwayPointsOfFewDigits) {
  std::mt19937 random(5042026);
  const auto low = std::bit_cast<std::uint32_t>(256.0f);
  const auto high = std::bit_cast<std::uint32_t>(9223372036854775808.0f);  // 2^63
  for (int i = 0; i < 3000; ++i) {
    const float lower =
        std::bit_cast<float>(low + static_cast<std::uint32_t>(random() % (high - low)));
    const Tie tie = TieAbove(lower);
    ExpectTieRounding(tie);
    for (const bool negative : {false, true}) {
      const std::string sign = negative ? "-" : "";
      const float direction = negative ? -1.0f : 1.0f;
      ExpectRounding(sign + NudgedUp(tie.Halfway), direction * tie.Upper);
      ExpectRounding(sign + NudgedDown(tie.Halfway), direction * lower);
    }
  }
}

// The check above must tell a right answer from its neighbours, or it proves nothing.
TEST(RoundToFloatOracle, CheckRejectsNeighbouringAnswers) {
  const char* const texts[] = {"1073741888", "1073741888.0000000001", "1.5",
                               "1e-45",      "3.4028233e38",          "-2.5e-40"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::optional<float> right = RoundPadded(text);
    ASSERT_TRUE(right.has_value());
    EXPECT_TRUE(IsCorrectRounding(text, right));
    EXPECT_FALSE(IsCorrectRounding(text, std::nextafter(*right, FLT_MAX)));
    EXPECT_FALSE(IsCorrectRounding(text, std::nextafter(*right, -FLT_MAX)));
    EXPECT_FALSE(IsCorrectRounding(text, -*right));
    EXPECT_FALSE(IsCorrectRounding(text, std::nullopt));
  }
  EXPECT_FALSE(IsCorrectRounding("340282356779733661637539395458142568448", FLT_MAX));
  EXPECT_FALSE(IsCorrectRounding("1e-99999999999", std::numeric_limits<float>::denorm_min()));
}

}  // namespace
