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
  for (const char* text : {"1e39", "-1e39", "1E+39", "340282356779733661637539395458142568448",
                           "3.5e38", "1e99999999999999999999"}) {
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
      {"1e2147483648", std::nullopt},               // 2^31, below zero if wrapped in 32 bits
      {"1e-3000000000", 0.0f},                      // above zero if wrapped in 32 bits
      {"1e9223372036854775808", std::nullopt},      // 2^63, below zero if wrapped in 64 bits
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
