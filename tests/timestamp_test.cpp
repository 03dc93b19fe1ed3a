// Tests of the calendar arithmetic and of rendering timestamps as local date-times.
#include "output/timestamp.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

output::OffsetLookup Fixed(std::int32_t offsetSeconds) {
  return [offsetSeconds](std::int64_t) { return std::optional<std::int32_t>(offsetSeconds); };
}

const output::OffsetLookup ZeroOffset = Fixed(0);

TEST(RenderTimestamp, AtZeroOffset) {
  struct Row {
    float Stored;
    const char* Text;
  } const rows[] = {
      {0.0f, "1970-01-01T00:00:00Z"},
      {-0.0f, "1970-01-01T00:00:00Z"},
      {1.5f, "1970-01-01T00:00:01Z"},
      {-1.9f, "1969-12-31T23:59:59Z"},          // truncated to -1, not floored to -2
      {1073741824.0f, "2004-01-10T13:37:04Z"},  // 2^30, where floats are 128 s apart
      {2147483648.0f, "2038-01-19T03:14:08Z"},  // 2^31
      {951782400.0f, "2000-02-29T00:00:00Z"},
      {-62135596800.0f, "0001-01-01T00:29:52Z"},   // stored as -62135595008
      {253402300799.0f, "9999-12-31T23:53:36Z"},   // stored as 253402300416
      {-68719476736.0f, "-0208-05-13T16:27:44Z"},  // -2^36
      {-137438953472.0f, "-2386-09-25T08:55:28Z"},
      {274877906944.0f, "10680-07-14T06:09:04Z"},  // 2^38
      // 2^63 and beyond clamp to the largest 64-bit second, the smallest likewise.
      {FLT_MAX, "292277026596-12-04T15:30:07Z"},
      {9223372036854775808.0f, "292277026596-12-04T15:30:07Z"},
      {-FLT_MAX, "-292277022657-01-27T08:29:52Z"},
      {-9223372036854775808.0f, "-292277022657-01-27T08:29:52Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(output::RenderTimestamp(row.Stored, ZeroOffset), row.Text);
  }
}

TEST(RenderTimestamp, WithTheOffsetInForce) {
  struct Row {
    float Stored;
    std::optional<std::int32_t> Offset;
    const char* Text;
  } const rows[] = {
      {0.0f, 3600, "1970-01-01T01:00:00+01:00"},
      {0.0f, 19800, "1970-01-01T05:30:00+05:30"},
      {0.0f, -18000, "1969-12-31T19:00:00-05:00"},
      {-3000000000.0f, -17762, "1874-12-07T13:43:58-04:56"},  // -04:56:02: seconds dropped
      {0.0f, 30, "1970-01-01T00:00:30+00:00"},
      {0.0f, std::nullopt, "1970-01-01T00:00:00Z"},  // no zone data: UTC
      {FLT_MAX, 50400, "292277026596-12-05T05:30:07+14:00"},
      {-FLT_MAX, -43200, "-292277022657-01-26T20:29:52-12:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    const output::OffsetLookup lookup = [&row](std::int64_t) { return row.Offset; };
    EXPECT_EQ(output::RenderTimestamp(row.Stored, lookup), row.Text);
  }
}

TEST(RenderTimestamp, AsksForTheTruncatedSecond) {
  std::int64_t asked = 0;
  const output::OffsetLookup lookup = [&asked](std::int64_t unixSeconds) {
    asked = unixSeconds;
    return std::optional<std::int32_t>(0);
  };
  static_cast<void>(output::RenderTimestamp(-1.9f, lookup));
  EXPECT_EQ(asked, -1);
  static_cast<void>(output::RenderTimestamp(1e30f, lookup));
  EXPECT_EQ(asked, std::numeric_limits<std::int64_t>::max());
}

TEST(ToCivil, CountsEveryDayOfTenThousandYears) {
  // Walks day by day from 4001-01-01 BC (year -4000) with a calendar of its own.
  auto leap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int64_t year = -4000;
  int month = 1, day = 1;
  // Ten 400-year cycles back to 0000-01-01, then 719528 days to 1970-01-01.
  const std::int64_t firstDay = -(10 * 146097 + 719528);
  for (std::int64_t days = firstDay; year < 6000; ++days) {
    const output::CivilTime t = output::ToCivil(days * 86400 + 43210, 0);
    ASSERT_EQ(t.Year, year) << days;
    ASSERT_EQ(t.Month, month) << days;
    ASSERT_EQ(t.Day, day) << days;
    ASSERT_EQ(t.Hour * 3600 + t.Minute * 60 + t.Second, 43210);
    ASSERT_EQ(output::DaysFromCivil(year, month, day), days);
    const int length = monthDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
}

TEST(ToCivil, AppliesTheOffsetAcrossDays) {
  const output::CivilTime t = output::ToCivil(0, -1);
  EXPECT_EQ(t.Year, 1969);
  EXPECT_EQ(t.Month, 12);
  EXPECT_EQ(t.Day, 31);
  EXPECT_EQ(t.Second, 59);
  const output::CivilTime extreme =
      output::ToCivil(std::numeric_limits<std::int64_t>::min(), -86400);
  EXPECT_EQ(extreme.Year, -292277022657);
  EXPECT_EQ(extreme.Day, 26);
}

}  // namespace

namespace {

// A zone one hour east that moves to two hours east at `change` (seconds), counting calls.
struct ChangingZone {
  std::int64_t Change;
  int* Calls;
  std::optional<std::int32_t> operator()(std::int64_t unixSeconds) const {
    ++*Calls;
    return unixSeconds < Change ? 3600 : 7200;
  }
};

TEST(CachedOffsets, AnswersAsTheLookupDoesAroundAChange) {
  int calls = 0;
  const std::int64_t change = 1'000'000'000 + 1234;  // inside an hour, not at its start
  output::CachedOffsets cached(ChangingZone{change, &calls});
  const ChangingZone direct{change, &calls};
  for (std::int64_t t = change - 7300; t < change + 7300; t += 7) {
    ASSERT_EQ(cached(t), direct(t)) << t;
  }
  calls = 0;
  for (int i = 0; i < 1000; ++i) static_cast<void>(cached(change + 4000 + i));
  EXPECT_EQ(calls, 0) << "an hour without a change is remembered";
}

TEST(TimestampRenderer, RendersAsTheOneShotFunction) {
  int calls = 0;
  const std::int64_t change = 1'600'000'000;
  output::TimestampRenderer renderer(ChangingZone{change, &calls});
  const output::OffsetLookup direct = ChangingZone{change, &calls};
  std::uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    // Mostly near the change, sometimes anywhere a float reaches.
    float t = static_cast<float>(change) + static_cast<float>(state % 20000) - 10000.0f;
    if (i % 10 == 0) std::memcpy(&t, &state, sizeof t);
    // Around the first and last days with four-digit years, which the renderer remembers.
    if (i % 10 == 1) t = -62167219200.0f + static_cast<float>(state % 400000) - 200000.0f;
    if (i % 10 == 2) t = 253402300800.0f + static_cast<float>(state % 400000) - 200000.0f;
    if (t != t) continue;  // NaN never comes out of the reader
    char text[output::MaxTimestampBytes];
    const std::string once = output::RenderTimestamp(t, direct);
    ASSERT_EQ(std::string(text, renderer.Render(t, text)), once) << t;
  }
}

}  // namespace
