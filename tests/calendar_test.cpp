// Tests of the calendar: days and civil dates, weekdays of zone rules, and quiet spans.
#include "calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(Calendar, CountsEveryDayOfTenThousandYears) {
  // Walks day by day from 4001-01-01 BC (year -4000) with a calendar of its own.
  auto leap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int64_t year = -4000;
  int month = 1, day = 1, weekday = 0;
  // Ten 400-year cycles back to 0000-01-01, then 719528 days to 1970-01-01.
  const std::int64_t firstDay = -(10 * 146097 + 719528);
  for (std::int64_t days = firstDay; year < 6000; ++days) {
    const calendar::CivilTime t = calendar::ToCivil(days * 86400 + 43210, 0);
    ASSERT_EQ(t.Year, year) << days;
    ASSERT_EQ(t.Month, month) << days;
    ASSERT_EQ(t.Day, day) << days;
    ASSERT_EQ(t.Hour * 3600 + t.Minute * 60 + t.Second, 43210);
    ASSERT_EQ(calendar::DaysFromCivil(year, month, day), days);
    // 1970-01-01 was a Thursday; the weekdays go round in sevens.
    if (days == firstDay) weekday = calendar::Weekday(days);
    ASSERT_EQ(calendar::Weekday(days), weekday) << days;
    weekday = (weekday + 1) % 7;
    const int length = monthDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  EXPECT_EQ(calendar::Weekday(0), 4);
}

TEST(Calendar, AppliesTheOffsetAcrossDays) {
  const calendar::CivilTime t = calendar::ToCivil(0, -1);
  EXPECT_EQ(t.Year, 1969);
  EXPECT_EQ(t.Month, 12);
  EXPECT_EQ(t.Day, 31);
  EXPECT_EQ(t.Second, 59);
  const calendar::CivilTime extreme =
      calendar::ToCivil(std::numeric_limits<std::int64_t>::min(), -86400);
  EXPECT_EQ(extreme.Year, -292277022657);
  EXPECT_EQ(extreme.Day, 26);
  const calendar::CivilTime farthest =
      calendar::ToCivil(std::numeric_limits<std::int64_t>::max(), 86400);
  EXPECT_EQ(farthest.Year, 292277026596);
  EXPECT_EQ(farthest.Day, 5);
}

TEST(Calendar, NthWeekdayOfAMonth) {
  struct Row {
    std::int64_t Year;
    int Month, Week, Weekday;
    calendar::Date Date;
  } const rows[] = {
      {2026, 3, 5, 0, {2026, 3, 29}},  // the last Sunday of March
      {2026, 10, 5, 0, {2026, 10, 25}},
      {2007, 3, 2, 0, {2007, 3, 11}},   // the second Sunday of March
      {2007, 11, 1, 0, {2007, 11, 4}},  // the first Sunday of November
      {2024, 2, 5, 4, {2024, 2, 29}},   // the last Thursday of a leap February
      {2023, 2, 5, 2, {2023, 2, 28}},
      {2026, 12, 5, 4, {2026, 12, 31}},
      {2026, 12, 1, 2, {2026, 12, 1}},
      {-1, 1, 5, 6, {-1, 1, 30}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Year * 100 + row.Month);
    EXPECT_EQ(
        calendar::CivilFromDays(calendar::NthWeekday(row.Year, row.Month, row.Week, row.Weekday)),
        row.Date);
  }
}

TEST(Calendar, QuietSpanKeepsItsMarginFromEveryChange) {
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
    const calendar::OffsetSpan span = calendar::QuietSpan(
        7, row.At, changes.data(), changes.data() + changes.size(), 10, Lowest, Highest);
    EXPECT_EQ(span.Offset, 7);
    EXPECT_EQ(span.First, row.First);
    EXPECT_EQ(span.Last, row.Last);
  }
  // Within a region, and with changes at the ends of the range.
  const std::vector<std::int64_t> extremes = {Lowest, Highest};
  const calendar::OffsetSpan inner =
      calendar::QuietSpan(0, 5, extremes.data(), extremes.data() + 2, 10, -100, 100);
  EXPECT_EQ(inner.First, -100);
  EXPECT_EQ(inner.Last, 100);
  const calendar::OffsetSpan wide =
      calendar::QuietSpan(0, 5, extremes.data(), extremes.data() + 2, 10, Lowest, Highest);
  EXPECT_EQ(wide.First, Lowest + 10);
  EXPECT_EQ(wide.Last, Highest - 10);
}

}  // namespace
