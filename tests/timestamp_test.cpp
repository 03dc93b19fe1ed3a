// Tests of rendering timestamps as local date-times.
#include "output/timestamp.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();

// One offset, or none, for all time.
output::OffsetLookup Fixed(std::optional<std::int32_t> offsetSeconds) {
  return [offsetSeconds](std::int64_t) {
    return calendar::OffsetSpan{offsetSeconds, Lowest, Highest};
  };
}

std::string Render(float timestamp, const output::OffsetLookup& lookup) {
  return output::TimestampRenderer(lookup).Render(timestamp);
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
    EXPECT_EQ(Render(row.Stored, ZeroOffset), row.Text);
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
    EXPECT_EQ(Render(row.Stored, Fixed(row.Offset)), row.Text);
  }
}

TEST(RenderTimestamp, AsksForTheTruncatedSecond) {
  // A zone that tells nothing beyond the instant asked about.
  std::vector<std::int64_t> asked;
  const output::OffsetLookup lookup = [&asked](std::int64_t unixSeconds) {
    asked.push_back(unixSeconds);
    return calendar::OffsetSpan{0, unixSeconds, unixSeconds};
  };
  output::TimestampRenderer renderer(lookup);
  EXPECT_EQ(renderer.Render(-1.9f), "1969-12-31T23:59:59Z");
  EXPECT_EQ(asked.back(), -1);
  EXPECT_EQ(renderer.Render(1e30f), "292277026596-12-04T15:30:07Z");
  EXPECT_EQ(asked.back(), Highest);
}

// A zone that is one hour east, two hours east from `Start` and one hour east again from
// `End`, giving exact spans; it counts the questions.
struct TwoChanges {
  std::int64_t Start;
  std::int64_t End;
  int* Calls;
  calendar::OffsetSpan operator()(std::int64_t unixSeconds) const {
    ++*Calls;
    if (unixSeconds < Start) return {3600, Lowest, Start - 1};
    if (unixSeconds < End) return {7200, Start, End - 1};
    return {3600, End, Highest};
  }
  // The rendering, worked out on its own.
  std::string Expected(std::int64_t unixSeconds) const {
    const std::int32_t offset = unixSeconds >= Start && unixSeconds < End ? 7200 : 3600;
    const calendar::CivilTime t = calendar::ToCivil(unixSeconds, offset);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d+0%d:00",
                  static_cast<long long>(t.Year), t.Month, t.Day, t.Hour, t.Minute, t.Second,
                  offset / 3600);
    return text;
  }
};

TEST(TimestampRenderer, FollowsChangesWithinOneDay) {
  // Whole seconds are exact floats up to 2^24: days 2 to 194 after the epoch.
  struct Row {
    const char* Label;
    std::int64_t Start, End;
  } const rows[] = {
      {"two changes in one day", 86400 * 10 + 3600, 86400 * 10 + 23 * 3600},
      {"two changes a second apart", 86400 * 20 + 5000, 86400 * 20 + 5001},
      {"a second from midnight", 86400 * 30 - 1, 86400 * 31 + 1},
      {"a day of summer", 86400 * 40, 86400 * 41},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    int calls = 0;
    const TwoChanges zone{row.Start, row.End, &calls};
    output::TimestampRenderer renderer(zone);
    for (std::int64_t t = row.Start - 86400; t <= row.End + 86400; t += 97) {
      for (const std::int64_t at : {t, row.Start - 1, row.Start, row.End - 1, row.End}) {
        ASSERT_EQ(renderer.Render(static_cast<float>(at)), zone.Expected(at)) << at;
      }
    }
  }
}

TEST(TimestampRenderer, RemembersDaysWithoutAChange) {
  int calls = 0;
  const TwoChanges zone{1'000'000, 1'000'100, &calls};
  output::TimestampRenderer renderer(zone);
  for (int i = 0; i < 1000; ++i) static_cast<void>(renderer.Render(static_cast<float>(i * 80)));
  EXPECT_EQ(calls, 1) << "one question for the one day";
  calls = 0;
  for (int i = 0; i < 1000; ++i)
    static_cast<void>(renderer.Render(1'000'000.0f + static_cast<float>(i)));
  EXPECT_GT(calls, 1) << "the day with the changes is asked second by second";
  EXPECT_LT(calls, 10) << "but each span it is told of serves all its seconds";
}

TEST(TimestampRenderer, RemembersNothingThatChangesTheText) {
  // The same timestamps through one renderer, and each through a fresh one.
  int calls = 0;
  const std::int64_t start = 1'600'000'000;
  const TwoChanges zone{start, start + 40'000, &calls};
  output::TimestampRenderer renderer(zone);
  std::uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    // Mostly near the changes, sometimes anywhere a float reaches.
    float t = static_cast<float>(start) + static_cast<float>(state % 80000) - 20000.0f;
    if (i % 10 == 0) std::memcpy(&t, &state, sizeof t);
    // Around the first and last days with four-digit years, whose dates the renderer keeps.
    if (i % 10 == 1) t = -62167219200.0f + static_cast<float>(state % 400000) - 200000.0f;
    if (i % 10 == 2) t = 253402300800.0f + static_cast<float>(state % 400000) - 200000.0f;
    if (t != t) continue;  // NaN never comes out of the reader
    ASSERT_EQ(renderer.Render(t), Render(t, zone)) << t;
  }
}

}  // namespace
