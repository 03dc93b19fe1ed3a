// Tests of rendering timestamps as local date-times.
#include "output/timestamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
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

// The rendering of `unixSeconds` at `offsetSeconds` east of UTC, worked out on its own.
std::string Expected(std::int64_t unixSeconds, std::int32_t offsetSeconds) {
  const calendar::CivilTime t = calendar::ToCivil(unixSeconds, offsetSeconds);
  char text[80];
  int length = std::snprintf(text, sizeof text, "%s%04lld-%02d-%02dT%02d:%02d:%02d",
                             t.Year < 0 ? "-" : "", std::llabs(static_cast<long long>(t.Year)),
                             t.Month, t.Day, t.Hour, t.Minute, t.Second);
  if (offsetSeconds == 0) return std::string(text) + "Z";
  const long long magnitude = std::llabs(static_cast<long long>(offsetSeconds));
  std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%c%02lld:%02lld",
                offsetSeconds < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return text;
}

// Each timestamp in order, then the same ones in a scrambled order, through one renderer.
std::vector<float> InOrderThenScrambled(std::vector<float> stamps) {
  std::sort(stamps.begin(), stamps.end());
  std::vector<float> scrambled = stamps;
  std::uint32_t state = 2024;
  for (std::size_t i = scrambled.size(); i > 1; --i) {
    state = state * 1664525u + 1013904223u;
    std::swap(scrambled[i - 1], scrambled[state % i]);
  }
  stamps.insert(stamps.end(), scrambled.begin(), scrambled.end());
  return stamps;
}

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

TEST(TimestampRenderer, AsksAboutTheSecondItRendersAtEveryEnd) {
  // Near the ends of the 64-bit range, a day's number wraps; the second itself is asked about,
  // once, and rendered.
  for (const float stored :
       {FLT_MAX, -FLT_MAX, 4611686018427387904.0f, 1152921504606846976.0f, -1152921504606846976.0f,
        1152921435887370240.0f, -1152921435887370240.0f, -1.9f}) {
    SCOPED_TRACE(stored);
    std::vector<std::int64_t> asked;
    const output::OffsetLookup lookup = [&asked](std::int64_t unixSeconds) {
      asked.push_back(unixSeconds);
      return calendar::OffsetSpan{3600, unixSeconds, unixSeconds};
    };
    output::TimestampRenderer renderer(lookup);
    const float clamp = 9223372036854775807.0f;
    const std::int64_t seconds = stored >= clamp    ? Highest
                                 : stored <= -clamp ? Lowest
                                                    : static_cast<std::int64_t>(stored);
    EXPECT_EQ(renderer.Render(stored), Expected(seconds, 3600));
    EXPECT_EQ(asked, std::vector<std::int64_t>{seconds});
  }
}

TEST(TimestampRenderer, KeepsEachOffsetAcrossMidnights) {
  // Around UTC and local midnights, before and after the epoch, where whole seconds are floats;
  // with one slot, two, and the most, so that days share slots or not.
  std::vector<float> stamps;
  for (std::int64_t t = -3 * 86400; t <= 3 * 86400; t += 997) {
    stamps.push_back(static_cast<float>(t));
  }
  const std::int32_t offsets[] = {
      0,     1,      -1,      59,       3600,       -3600,          19800, -18000,
      20700, -12600, 50400,   -43200,   86399,      -86399,         86400, -86400,
      90061, -90061, 3599999, -3599999, 2147483647, -2147483647 - 1};
  for (const std::int32_t offset : offsets) {
    SCOPED_TRACE(offset);
    std::vector<float> around = stamps;
    for (std::int64_t day = -3; day <= 3; ++day) {
      for (const std::int64_t midnight : {day * 86400, day * 86400 - offset}) {
        around.push_back(static_cast<float>(midnight - 1));
        around.push_back(static_cast<float>(midnight));
      }
    }
    for (const std::size_t slots : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      output::TimestampRenderer renderer(Fixed(offset), slots);
      for (const float t : InOrderThenScrambled(around)) {
        ASSERT_EQ(renderer.Render(t), Expected(static_cast<std::int64_t>(t), offset)) << t;
      }
    }
  }
}

TEST(TimestampRenderer, KeepsFourDigitYearsOnly) {
  // Every float within three days of the first day of years 0 and 10000 (4096 and 16384
  // seconds apart there), where the dates of kept days end.
  const std::int32_t offsets[] = {0, 3600, -3600, 50400, -43200, 86399, -86399};
  for (const float edge : {-62167219200.0f, 253402300800.0f}) {
    std::vector<float> stamps;
    for (float t = edge - 3 * 86400.0f; t <= edge + 3 * 86400.0f; t = std::nextafter(t, FLT_MAX)) {
      stamps.push_back(t);
    }
    for (const std::int32_t offset : offsets) {
      SCOPED_TRACE(std::to_string(edge) + " at " + std::to_string(offset));
      output::TimestampRenderer renderer(Fixed(offset));
      for (const float t : InOrderThenScrambled(stamps)) {
        ASSERT_EQ(renderer.Render(t), Expected(static_cast<std::int64_t>(t), offset)) << t;
      }
    }
  }
}

// A zone whose offset changes at the given instants: Offsets[i] holds before Changes[i], from
// Changes[i - 1] on, and the last offset after the last change. Within `Margin` seconds of a
// change it answers for the instant alone, as a zone may that places its changes only roughly;
// elsewhere for all of the stretch between two margins. It counts the questions.
struct SteppedZone {
  std::vector<std::int64_t> Changes;
  std::vector<std::optional<std::int32_t>> Offsets;  // one more than Changes
  std::int64_t Margin;
  int* Calls;

  std::optional<std::int32_t> At(std::int64_t unixSeconds) const {
    return Offsets[static_cast<std::size_t>(
        std::upper_bound(Changes.begin(), Changes.end(), unixSeconds) - Changes.begin())];
  }
  calendar::OffsetSpan operator()(std::int64_t unixSeconds) const {
    ++*Calls;
    const auto next = std::upper_bound(Changes.begin(), Changes.end(), unixSeconds);
    const std::int64_t first = next == Changes.begin() ? Lowest : next[-1] + Margin;
    const std::int64_t last = next == Changes.end() ? Highest : *next - 1 - Margin;
    if (unixSeconds < first || unixSeconds > last) {
      return {At(unixSeconds), unixSeconds, unixSeconds};
    }
    return {At(unixSeconds), first, last};
  }
};

// `count` stretches of `days` days each from 1970 on, one hour and two hours east in turn, each
// answered whole; the last runs on.
SteppedZone Stretches(std::int64_t count, std::int64_t days, int* calls) {
  SteppedZone zone{{}, {3600}, 0, calls};
  for (std::int64_t k = 1; k < count; ++k) {
    zone.Changes.push_back(86400 * days * k);
    zone.Offsets.push_back(k % 2 == 0 ? 3600 : 7200);
  }
  return zone;
}

TEST(TimestampRenderer, FollowsAZoneThatAnswersInstantsAloneNearItsChanges) {
  // Changes at odd seconds, with a margin of a day; whole seconds are floats up to 2^24.
  struct Row {
    const char* Label;
    std::vector<std::int64_t> Changes;
    std::vector<std::optional<std::int32_t>> Offsets;
    std::int64_t From, To;
  } const rows[] = {
      {"no answer before day 20, then daylight saving, twice in one day",
       {86400 * 20 + 7, 86400 * 50 + 3600, 86400 * 80 + 7200, 86400 * 80 + 80001},
       {std::nullopt, 3600, 7200, 3600, 5400},
       86400 * 15,
       86400 * 90},
      {"around the epoch", {-86400 * 2 + 5, 1800}, {-18000, 19800, 3600}, -86400 * 5, 86400 * 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    int calls = 0;
    const SteppedZone zone{row.Changes, row.Offsets, 86400, &calls};
    std::vector<float> stamps;
    for (std::int64_t t = row.From; t <= row.To; t += 1013) stamps.push_back(static_cast<float>(t));
    std::vector<std::int64_t> around = row.Changes;
    around.push_back(0);
    for (const std::int64_t instant : around) {
      for (std::int64_t t = instant - 3; t <= instant + 3; ++t) {
        stamps.push_back(static_cast<float>(t));
      }
    }
    output::TimestampRenderer renderer(zone);
    for (const float t : InOrderThenScrambled(stamps)) {
      const auto seconds = static_cast<std::int64_t>(t);
      ASSERT_EQ(renderer.Render(t), Expected(seconds, zone.At(seconds).value_or(0))) << t;
    }
  }
}

TEST(TimestampRenderer, AsksOnceForEachStretchItIsToldOf) {
  // Six stretches of forty days, each answered whole: a day inside one that was told of is not
  // asked about again, however the days come; the first one asked about may be a stretch's
  // first or last.
  int calls = 0;
  const SteppedZone zone = Stretches(6, 40, &calls);
  std::vector<float> stamps;
  for (std::int64_t k = 0; k < 6; ++k) {
    stamps.push_back(static_cast<float>(86400 * (40 * k + (k % 2 == 0 ? 39 : 0)) + 43200));
  }
  std::uint32_t state = 7;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1664525u + 1013904223u;
    stamps.push_back(static_cast<float>(state % (86400u * 240u)));
  }
  output::TimestampRenderer renderer(zone);
  for (const float t : stamps) {
    const auto seconds = static_cast<std::int64_t>(t);
    ASSERT_EQ(renderer.Render(t), Expected(seconds, zone.At(seconds).value_or(0))) << t;
  }
  EXPECT_EQ(calls, 6);
}

TEST(TimestampRenderer, AnswersSecondsOnADayWithAChangeFromStretchesItWasToldOf) {
  // A change at noon of day 10: the days either side tell of both stretches, after which the
  // seconds of day 10 on either side of the change need no question, in whatever order.
  int calls = 0;
  const SteppedZone zone{{86400 * 10 + 43200}, {3600, 7200}, 0, &calls};
  output::TimestampRenderer renderer(zone);
  for (const std::int64_t t : {86400 * 9 + 43200, 86400 * 11 + 43200}) {
    ASSERT_EQ(renderer.Render(static_cast<float>(t)), Expected(t, zone.At(t).value_or(0)));
  }
  for (std::int64_t i = 0; i < 50; ++i) {
    for (const std::int64_t t : {86400 * 10 + 21600 + i, 86400 * 10 + 64800 + i}) {
      ASSERT_EQ(renderer.Render(static_cast<float>(t)), Expected(t, zone.At(t).value_or(0)));
    }
  }
  EXPECT_EQ(calls, 2) << "the two stretches only";
}

TEST(TimestampRenderer, TakesTheFirstAndLastSecondsOfAStretchItWasToldOf) {
  // A stretch of forty days between two changes, told of once: its first and last seconds,
  // on days of their own, need no question.
  int calls = 0;
  const SteppedZone zone{{86400 * 10 + 7, 86400 * 50 + 7}, {3600, 7200, 3600}, 0, &calls};
  output::TimestampRenderer renderer(zone);
  for (const std::int64_t t : {86400 * 30, 86400 * 10 + 7, 86400 * 50 + 6}) {
    ASSERT_EQ(renderer.Render(static_cast<float>(t)), Expected(t, zone.At(t).value_or(0))) << t;
  }
  EXPECT_EQ(calls, 1);
}

TEST(TimestampRenderer, RemembersTheZonesLastSixteenAnswers) {
  // Sixteen stretches of ten days, each told of once: another day in each needs no question.
  int calls = 0;
  const SteppedZone zone = Stretches(16, 10, &calls);
  output::TimestampRenderer renderer(zone);
  for (const std::int64_t day : {2, 5}) {
    for (std::int64_t k = 0; k < 16; ++k) {
      const std::int64_t t = 86400 * (10 * k + day) + 43200;
      ASSERT_EQ(renderer.Render(static_cast<float>(t)), Expected(t, zone.At(t).value_or(0)));
    }
  }
  EXPECT_EQ(calls, 16);
}

TEST(TimestampRenderer, AsksOnceForAllOfADayItKeeps) {
  // A zone whose answer holds for one UTC day, at zero offset. After a second of a day, the
  // seconds of 17 other days (more answers than it remembers), then a later second of the
  // first: on days before 1970, on the first and last days with four-digit years, and at the
  // last second of a day; and with as many slots as 18 timestamps take.
  int calls = 0;
  const output::OffsetLookup daily = [&calls](std::int64_t unixSeconds) {
    ++calls;
    const std::int64_t first = calendar::FloorDiv(unixSeconds, 86400) * 86400;
    return calendar::OffsetSpan{0, first, first + 86399};
  };
  const auto laterSecond = [](float first) { return std::nextafter(first, FLT_MAX); };
  struct Row {
    float First, Later;
    std::size_t Timestamps;
  } const rows[] = {
      {86400.0f * 5 + 10, 86400.0f * 5 + 86399, output::TimestampRenderer::MostSlots},
      {-86400.0f * 100 + 10, -86400.0f * 100 + 86390, output::TimestampRenderer::MostSlots},
      {-62167216128.0f, laterSecond(-62167216128.0f), output::TimestampRenderer::MostSlots},
      {253402168320.0f, laterSecond(253402168320.0f), output::TimestampRenderer::MostSlots},
      {43200.0f, 43201.0f, 18},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.First);
    const std::int64_t day = calendar::FloorDiv(static_cast<std::int64_t>(row.First), 86400);
    ASSERT_EQ(calendar::FloorDiv(static_cast<std::int64_t>(row.Later), 86400), day);
    output::TimestampRenderer renderer(daily, row.Timestamps);
    calls = 0;
    std::vector<float> stamps = {row.First};
    for (std::int64_t other = 1; other <= 17; ++other) {
      stamps.push_back(static_cast<float>((day + other) * 86400 + 43200));
    }
    stamps.push_back(row.Later);
    for (const float t : stamps) {
      const auto seconds = static_cast<std::int64_t>(t);
      ASSERT_EQ(renderer.Render(t), Expected(seconds, 0)) << t;
    }
    EXPECT_EQ(calls, 18);
  }
}

TEST(TimestampRenderer, ForgetsADayWhoseSlotAnotherDayTakes) {
  // Days 4096 apart share a slot: one without a change in it, and one with a change at noon.
  constexpr std::int64_t Later = 86400 * (20 + 4096);
  int calls = 0;
  const SteppedZone zone{{Later + 43200}, {3600, 7200}, 0, &calls};
  output::TimestampRenderer renderer(zone);
  for (const std::int64_t t : {std::int64_t{86400 * 20 + 1000}, Later + 1024, Later + 50048,
                               std::int64_t{86400 * 20 + 2000}, Later + 2048}) {
    ASSERT_EQ(renderer.Render(static_cast<float>(t)), Expected(t, zone.At(t).value_or(0))) << t;
  }
}

TEST(TimestampRenderer, KeepsTheLast4096DaysItMet) {
  // A zone whose offset changes at every midnight, so that each day is asked about once: the
  // noons of `days` days in a row, twice over. The second time, no day is asked about again
  // while they number 4096 at most, however many timestamps the renderer is made for.
  for (const std::size_t timestamps :
       {output::TimestampRenderer::MostSlots, output::TimestampRenderer::MostSlots + 1,
        std::size_t{100'000}}) {
    for (const std::int64_t days : {4095, 4096, 4097}) {
      SCOPED_TRACE(std::to_string(days) + " days, made for " + std::to_string(timestamps));
      int calls = 0;
      const SteppedZone zone = Stretches(days + 1, 1, &calls);
      output::TimestampRenderer renderer(zone, timestamps);
      for (int pass = 0; pass < 2; ++pass) {
        calls = 0;
        for (std::int64_t day = 0; day < days; ++day) {
          const std::int64_t t = 86400 * day + 43200;  // below 2^29: a float
          ASSERT_EQ(renderer.Render(static_cast<float>(t)), Expected(t, zone.At(t).value_or(0)));
        }
      }
      if (days <= 4096) {
        EXPECT_EQ(calls, 0);
      } else {
        EXPECT_GT(calls, 0) << "no more than 4096 slots";
      }
    }
  }
}

TEST(TimestampRenderer, AsksOnceForBothLocalDaysOfAUtcDay) {
  // A zone whose answers hold for one UTC day each, west or east of UTC: after the noons of 20
  // days (more than the answers it remembers), the seconds either side of each day's local
  // midnight need no question, as its slot keeps both local days the UTC day touches.
  const std::int32_t offsets[] = {1,     -1,     3600,  -3600,  3661,  -3661,
                                  19800, -34200, 50400, -43200, 86399, -86399};
  for (const std::int32_t offset : offsets) {
    SCOPED_TRACE(offset);
    int calls = 0;
    const output::OffsetLookup daily = [&calls, offset](std::int64_t unixSeconds) {
      ++calls;
      const std::int64_t first = calendar::FloorDiv(unixSeconds, 86400) * 86400;
      return calendar::OffsetSpan{offset, first, first + 86399};
    };
    output::TimestampRenderer renderer(daily);
    std::vector<std::int64_t> stamps;
    for (std::int64_t day = 100; day < 120; ++day) stamps.push_back(day * 86400 + 43200);
    for (std::int64_t day = 100; day < 120; ++day) {
      // The local midnight within the UTC day: its start west of UTC, its end east.
      const std::int64_t midnight = (offset < 0 ? day : day + 1) * 86400 - offset;
      stamps.push_back(midnight - 1);
      stamps.push_back(midnight);
    }
    for (const std::int64_t t : stamps) {  // below 2^24: floats
      ASSERT_EQ(renderer.Render(static_cast<float>(t)), Expected(t, offset)) << t;
    }
    EXPECT_EQ(calls, 20);
  }
}

TEST(TimestampRenderer, EndsEachLocalDayAtItsLastSecond) {
  // A day with two changes in it, told of exactly: the stretch between them holds over local
  // midnight, and each local day ends where its date does.
  int calls = 0;
  const TwoChanges zone{86400 * 10 + 3600, 86400 * 11 + 3600, &calls};
  output::TimestampRenderer renderer(zone);
  for (std::int64_t day = 8; day <= 13; ++day) {
    for (const std::int64_t offset : {3600, 7200}) {
      for (const std::int64_t t : {day * 86400 - offset - 1, day * 86400 - offset}) {
        ASSERT_EQ(renderer.Render(static_cast<float>(t)), zone.Expected(t)) << t;
      }
    }
  }
}

}  // namespace
