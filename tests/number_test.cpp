// Tests of the conversions from JSON number text to Port and Timestamp values.
#include "input/number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/padded_number.h"

namespace {

constexpr float TwoTo30 = 1073741824.0f;

TEST(RoundToFloat, RoundsOnceToNearestTiesToEven) {
  struct Row {
    const char* Text;
    float Expected;
  } const rows[] = {
      {"0", 0.0f},
      {"1.5", 1.5f},
      {"-1.9", -1.9f},
      {"1073741824", TwoTo30},
      {"1073741924", TwoTo30 + 128},             // 2^30 + 100: floats are 128 apart here
      {"1073741888", TwoTo30},                   // 2^30 + 64: halfway, to the even step
      {"1073742016", TwoTo30 + 256},             // 2^30 + 192: halfway, to the even step
      {"1073741888.0000000001", TwoTo30 + 128},  // just above halfway; via double it is 2^30
      {"1073741887.9999999999", TwoTo30},
      {"1073741888000000000000000000000000001e-27", TwoTo30 + 128},
      {"10737418880000000000000000000000000000e-28", TwoTo30},
      {"0.1", 0.1f},
      {"1e-45", std::numeric_limits<float>::denorm_min()},
      {"1e-50", 0.0f},
      {"7.006492321624085e-46", 0.0f},  // below half the smallest subnormal
      {"7.006492321624087e-46", std::numeric_limits<float>::denorm_min()},
      {"1.1754942e-38", 1.1754942e-38f},  // a subnormal next to the smallest normal
      {"3.4028234663852886e38", FLT_MAX},
      {"340282356779733661637539395458142568447", FLT_MAX},  // just below the threshold
      {"1E+38", 1e38f},
      {"0.000000000000000000000000000000000000000000000000000000000000001e+63", 1.0f},
      {"1e-99999999999999999999", 0.0f},
      {"-0", -0.0f},
      {"16777217", 16777216.0f},  // 2^24 + 1: halfway, to even
      {"16777219", 16777220.0f},  // 2^24 + 3: halfway, to even (up)
      // Just above a halfway point that its nearest double lands on: rounded up, not to even.
      {"1.000000536441803", 1.0000005960464478f},
      {"1.000001847743988", 1.0000017881393433f},         // just below one: rounded down
      {"18446744073709551621", 18446744073709551616.0f},  // 20 digits, which wrap in 64 bits
      // Digits beyond a double's 53 bits: 2^53, 2^53 + 1, and 2^53 + 2^29 + 1, just above a
      // halfway point that a double would round it to, then to 2^53.
      {"9007199254740992", 9007199254740992.0f},
      {"9007199254740993", 9007199254740992.0f},
      {"9007199791611905", 9007200328482816.0f},  // 2^53 + 2^30
      // 19 digits, the most taken from the scan alone, and 20, which may wrap in 64 bits.
      {"9999999999999999999", 1e19f},
      {"-9999999999999999999", -1e19f},
      {"10000000000000000000", 1e19f},
      {"18446744073709551615", 18446744073709551616.0f},  // 2^64 - 1
      {"18446744073709551616", 18446744073709551616.0f},  // 2^64, which wraps to 0
      // Halfway points and their neighbours in 17 to 19 digits, with their power of ten
      // written in each way.
      {"1073741888.000000000", TwoTo30},
      {"1073741888.000000001", TwoTo30 + 128},
      {"1073741887.999999999", TwoTo30},
      {"-1073741888.000000001", -(TwoTo30 + 128)},
      {"1073742016.000000000", TwoTo30 + 256},
      {"1073742015.999999999", TwoTo30 + 128},
      {"107374188800000000e-8", TwoTo30},
      {"1.07374188800000001e9", TwoTo30 + 128},
      {"1073741888000000000E-9", TwoTo30},
      {"0.1073741888000000001E+10", TwoTo30 + 128},  // the leading zero is no digit
      {"0.0000000001073741888e19", TwoTo30},         // nor are the zeros after the point
      {"1.0000000596046448", 1.00000012f},           // 1 + 2^-24 + 2.5e-17: the remainder decides
      // Halfway points plus the least a 19-digit text can add, whose quotient by the power of
      // five leaves a remainder of exactly 1, which the sticky bit must still see.
      {"922337312.0000000001", 922337344.0f},  // 2^29 < 922337312 = (2 * 14411520 + 1) * 32
      {"922337312.0000000000", 922337280.0f},
      {"9539289600.000000001", 9539290112.0f},  // (2 * 9315712 + 1) * 512
      {"9539289600.000000000", 9539289088.0f},
      {"9539289599.999999999", 9539289088.0f},
      {"1.0000000596046447", 1.0f},
      // 9895604649984e9 is 17578125 * 2^49, halfway, its product with 5^9 past 64 bits; just
      // above it, the bits past the product's top 64 decide.
      {"9895604649984e9", std::ldexp(8789062.0f, 50)},
      {"9895604649985e9", std::ldexp(8789063.0f, 50)},
      {"9895604649983e9", std::ldexp(8789062.0f, 50)},
      {"9895604649984000001e3", std::ldexp(8789063.0f, 50)},
      // The powers of ten that the digits alone take, 10^-16 to 10^27, and one beyond each.
      {"1e-16", 1e-16f},
      {"0.0000000000000001", 1e-16f},
      {"1234567890123456789e-16", 123.4567890123456789f},
      {"1e-17", 1e-17f},
      {"1234567890123456789e-17", 12.34567890123456789f},
      {"-1e-16", -1e-16f},
      {"1e27", 1e27f},
      {"1e28", 1e28f},
      {"3402823466385288598e20", FLT_MAX},
      {"3402823567797336616e20", FLT_MAX},  // just below 2^128 - 2^103
      {"-3402823567797336616e20", -FLT_MAX},
      // Zero, whatever its power of ten, keeps its sign.
      {"0e-16", 0.0f},
      {"0e-17", 0.0f},
      {"0e27", 0.0f},
      {"0e28", 0.0f},
      {"-0.0e-5", -0.0f},
      {"-0e99999999999999999999", -0.0f},
      {"-0.0000000000000000000e-5", -0.0f},  // 20 digits
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    const auto value = RoundPadded(row.Text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, row.Expected);
    EXPECT_EQ(std::signbit(*value), std::signbit(row.Expected));
  }
}

TEST(RoundToFloat, ManyDigitsKeepTheirLastWord) {
  // Halfway between 1 and the next float, then a non-zero digit 300 places later.
  std::string halfway = "1.000000059604644775390625";
  EXPECT_EQ(RoundPadded(halfway), 1.0f);
  EXPECT_EQ(RoundPadded(halfway + std::string(300, '0') + "1"), 1.00000012f);
  EXPECT_EQ(RoundPadded(halfway + std::string(3000, '0')), 1.0f);
  EXPECT_EQ(RoundPadded(std::string(5000, '9')), std::nullopt);
  EXPECT_EQ(RoundPadded("0." + std::string(5000, '0') + "1e5000"), 0.1f);
}

TEST(RoundToFloat, NothingBeyondTheLargestFloat) {
  for (const char* text :
       {"1e39", "-1e39", "1E+39", "340282356779733661637539395458142568448", "3.5e38",
        "1e99999999999999999999",
        // 19 digits times 10^20 and 10^27, which the digits alone decide
        "3402823567797336617e20", "-3402823567797336617e20", "9999999999999999999e27"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RoundPadded(text), std::nullopt);
  }
}

TEST(RoundToFloat, TellsTooLargeFromTooSmall) {
  // The value decides, not the exponent's sign or size: leading zeros after the point and
  // digits before it count too.
  const std::string zeros(5000, '0');
  struct Row {
    std::string Text;
    std::optional<float> Expected;
  } const rows[] = {
      {"1e999999999", std::nullopt},
      {"-1e999999999", std::nullopt},
      {"1e-999999999", 0.0f},
      {"-1e-999999999", -0.0f},
      {"1e2147483648", std::nullopt},            // 2^31, below zero if wrapped in 32 bits
      {"1e-3000000000", 0.0f},                   // above zero if wrapped in 32 bits
      {"1e9223372036854775808", std::nullopt},   // 2^63, below zero if wrapped in 64 bits
      {"1e18446744073709551617", std::nullopt},  // 2^64 + 1, 1 if wrapped in 64 bits
      {"1e-18446744073709551617", 0.0f},
      {"0." + std::string(60, '0') + "1e5", 0.0f},  // 10^-56
      {"-0." + std::string(60, '0') + "1e5", -0.0f},
      {"1" + std::string(60, '0') + "e-5", std::nullopt},  // 10^55
      {"0." + zeros + "1e5040", std::nullopt},             // 10^39
      {"-1" + zeros + "e-5050", -0.0f},                    // -10^-50
      {"0." + zeros + "1e99999999999", std::nullopt},
      {"1" + zeros + "e-99999999999", 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text.size() > 80
                     ? row.Text.substr(0, 30) + "..." + row.Text.substr(row.Text.size() - 30)
                     : row.Text);
    const auto value = RoundPadded(row.Text);
    ASSERT_EQ(value.has_value(), row.Expected.has_value());
    if (value) {
      EXPECT_EQ(*value, *row.Expected);
      EXPECT_EQ(std::signbit(*value), std::signbit(*row.Expected));
    }
  }
}

// The zeros after a point count among its digits however many there are: a scan of 0.1 with
// 2^32 + 9 of them ahead of the 1 is 10^-(2^32 + 10), not 10^-10, which 32 bits would make it.
// Counts such as those come from exports of 4 GiB and more; no digits decide them.
TEST(RoundDirectly, CountsTheFractionsDigitsInSixtyFourBits) {
  const auto scan = [](const std::string& text) {
    return ScanNumber(text + std::string(8, ' '), text.size());
  };
  constexpr std::size_t Four = std::size_t{1} << 32;
  for (const std::size_t zeros : {Four - 10, Four - 1, Four, Four + 9, Four + 16, Four * 3 + 5,
                                  std::size_t{1} << 31, (std::size_t{1} << 31) - 1}) {
    for (const char* text : {"0.1e+9", "0.1e-9", "0.1"}) {
      SCOPED_TRACE(std::to_string(zeros) + " zeros in " + text);
      input::NumberValue number = scan(text);
      number.FractionDigits += zeros;
      EXPECT_TRUE(std::isnan(input::RoundDirectly(number)));
    }
  }
  // The least and most powers of ten the digits decide alone, and one beyond each.
  EXPECT_EQ(input::RoundDirectly(scan("0.0000000000000001")), 1e-16f);
  EXPECT_TRUE(std::isnan(input::RoundDirectly(scan("0.00000000000000001"))));
  EXPECT_EQ(input::RoundDirectly(scan("0.1e28")), 1e27f);
  EXPECT_TRUE(std::isnan(input::RoundDirectly(scan("0.1e29"))));
}

TEST(ToInteger, TakesSixtyFourBitIntegersOnly) {
  struct Row {
    const char* Text;
    std::optional<std::int64_t> Expected;
  } const rows[] = {
      {"80", 80},
      {"-1", -1},
      {"-0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"18446744073709551621", std::nullopt},  // 2^64 + 5, which wraps to 5 in 64 bits
      {"-18446744073709551616", std::nullopt},
      {"80.0", std::nullopt},
      {"8e1", std::nullopt},
      {"8E+1", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(ParsePadded(row.Text), row.Expected);
  }
}

}  // namespace
