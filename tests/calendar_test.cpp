// Tests of the calendar: days and civil dates, and weekdays of zone rules.
#include "calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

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

}  // namespace
