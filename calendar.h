// Days and civil dates in the proleptic Gregorian calendar, and zone offsets over spans of
// time: below everything that tells time (the renderer, the log prefix, the platform's zones).
#pragma once

#include <cstdint>
#include <optional>

namespace calendar {

constexpr std::int64_t SecondsPerDay = 86400;

// a / b rounded toward negative infinity, for b > 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Days since 1970-01-01 of a date (month [1, 12], day [1, 31]), for years within 10^15 of
// year 0; year 0 is 1 BC. Counted in 400-year eras that start on 0000-03-01.
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;  // [0, 399]
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct Date {
  std::int64_t Year;
  int Month;  // [1, 12]
  int Day;    // [1, 31]
  constexpr bool operator==(const Date&) const = default;
};

// The date `days` after 1970-01-01, for every day within 10^17 days of it: the inverse of
// DaysFromCivil.
constexpr Date CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t dayOfEra = z - era * 146097;  // [0, 146096]
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // [0, 11], March first
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month,
          static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1)};
}

// The day of the week of a day since 1970-01-01: 0 is Sunday, 6 Saturday.
constexpr int Weekday(std::int64_t days) {
  return static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
}

// The day of the `week`-th `weekday` (0 Sunday) of a month, week in [1, 5] with 5 meaning the
// last one, as zone rules such as "the last Sunday of March" name it.
constexpr std::int64_t NthWeekday(std::int64_t year, int month, int week, int weekday) {
  const std::int64_t first = DaysFromCivil(year, month, 1);
  std::int64_t day = first + (weekday - Weekday(first) + 7) % 7 + 7 * (week - 1);
  const std::int64_t nextMonth =
      month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
  while (day >= nextMonth) day -= 7;
  return day;
}

static_assert(DaysFromCivil(1970, 1, 1) == 0, "the epoch is day 0");
static_assert(CivilFromDays(-1) == Date{1969, 12, 31});
static_assert(DaysFromCivil(2000, 3, 1) - DaysFromCivil(2000, 2, 28) == 2, "2000 is a leap year");
static_assert(CivilFromDays(DaysFromCivil(0, 2, 29)) == Date{0, 2, 29}, "year 0 is a leap year");
static_assert(CivilFromDays(DaysFromCivil(-1, 2, 29)) == Date{-1, 3, 1}, "year -1 is not");
static_assert(Weekday(DaysFromCivil(2026, 12, 16)) == 3, "a Wednesday");
static_assert(NthWeekday(2026, 3, 5, 0) == DaysFromCivil(2026, 3, 29), "last Sunday of March");

// An instant as days since 1970-01-01 and the second of that day, `offsetSeconds` east of
// UTC. Days and seconds are split before the offset goes in, so nothing overflows.
struct LocalDay {
  std::int64_t Days;
  std::int64_t SecondOfDay;  // [0, 86399]
};
constexpr LocalDay SplitDay(std::int64_t unixSeconds, std::int32_t offsetSeconds) {
  // Floor, not truncate: an instant before 1970 belongs to the previous day. The remainder
  // is taken apart from the quotient: days * 86400 can lie below the lowest 64-bit second.
  const std::int64_t days = FloorDiv(unixSeconds, SecondsPerDay);
  const std::int64_t remainder = unixSeconds % SecondsPerDay;
  const std::int64_t secondOfDay =
      (remainder < 0 ? remainder + SecondsPerDay : remainder) + offsetSeconds;
  const std::int64_t carry = FloorDiv(secondOfDay, SecondsPerDay);
  return {days + carry, secondOfDay - carry * SecondsPerDay};
}

// A date and time.
struct CivilTime {
  std::int64_t Year;
  int Month;  // [1, 12]
  int Day;    // [1, 31]
  int Hour;   // [0, 23]
  int Minute;
  int Second;
};

// The civil time `offsetSeconds` east of UTC at `unixSeconds`; defined for every input.
constexpr CivilTime ToCivil(std::int64_t unixSeconds, std::int32_t offsetSeconds) {
  const LocalDay local = SplitDay(unixSeconds, offsetSeconds);
  const Date date = CivilFromDays(local.Days);
  return {date.Year,
          date.Month,
          date.Day,
          static_cast<int>(local.SecondOfDay / 3600),
          static_cast<int>(local.SecondOfDay / 60 % 60),
          static_cast<int>(local.SecondOfDay % 60)};
}

// A zone's offset from UTC at an instant, and seconds around that instant over which the
// offset is known not to change: the instant alone where nothing more is known.
struct OffsetSpan {
  std::optional<std::int32_t> Offset;  // seconds east of UTC; nothing where the zone has none
  std::int64_t First;                  // the first second it holds for
  std::int64_t Last;                   // the last second it holds for
};

}  // namespace calendar
