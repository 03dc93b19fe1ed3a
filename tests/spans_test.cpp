// Tests of the spans over which the platforms' zones promise one offset.
#include "platform/spans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(QuietSpan, KeepsItsMarginFromEveryChange) {
  constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();
  const std::vector<std::int64_t> changes = {100, 200, 1000};
  struct Row {
    std::int64_t At, First, Last;
  } const rows[] = {
      {0, Lowest, 90},        // before the first change
      {90, Lowest, 90},       // at the margin
      {91, 91, 91},           // within it: the instant alone
      {100, 100, 100},        // at a change
      {109, 109, 109},        //
      {110, 110, 190},        // between two changes
      {189, 110, 190},        //
      {191, 191, 191},        //
      {500, 210, 990},        //
      {1010, 1010, Highest},  // after the last change
      {Highest, 1010, Highest},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.At);
    const calendar::OffsetSpan span = platform::QuietSpan(
        7, row.At, changes.data(), changes.data() + changes.size(), 10, Lowest, Highest);
    EXPECT_EQ(span.Offset, 7);
    EXPECT_EQ(span.First, row.First);
    EXPECT_EQ(span.Last, row.Last);
  }
  // Within a region, and with changes at the ends of the range.
  const std::vector<std::int64_t> extremes = {Lowest, Highest};
  const calendar::OffsetSpan inner =
      platform::QuietSpan(0, 5, extremes.data(), extremes.data() + 2, 10, -100, 100);
  EXPECT_EQ(inner.First, -100);
  EXPECT_EQ(inner.Last, 100);
  const calendar::OffsetSpan wide =
      platform::QuietSpan(0, 5, extremes.data(), extremes.data() + 2, 10, Lowest, Highest);
  EXPECT_EQ(wide.First, Lowest + 10);
  EXPECT_EQ(wide.Last, Highest - 10);
}

}  // namespace
