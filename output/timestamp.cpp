// Calendar arithmetic and the RFC 3339 rendering of timestamps.
#include "output/timestamp.h"

#include <cstring>
#include <limits>

namespace output {
namespace {

// Writes `value` with at least `width` digits.
char* PutDigits(std::uint64_t value, int width, char* out) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = count; i < width; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

std::int64_t TruncateToSeconds(float timestamp) {
  if (timestamp != timestamp) return 0;  // NaN: never read from an export, but defined here
  // 2^63 is exactly a float; everything at or beyond it clamps to the range's ends.
  constexpr float Limit = 9223372036854775808.0f;
  if (timestamp >= Limit) return std::numeric_limits<std::int64_t>::max();
  if (timestamp <= -Limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(timestamp);
}

}  // namespace

const CachedOffsets::Slot& CachedOffsets::Remember(std::vector<Slot>& slots,
                                                   std::int64_t unixSeconds,
                                                   std::int64_t periodSeconds) {
  if (slots.empty()) slots.resize(SlotCount);
  const std::int64_t period = FloorDiv(unixSeconds, periodSeconds);
  Slot& slot = slots[static_cast<std::size_t>(period) & (SlotCount - 1)];
  if (slot.Period != period) {
    // The offset holds for the period if it is the same at its first and last second.
    const std::int64_t first = period * periodSeconds;
    const auto offset = Lookup(first);
    const bool uniform = offset && Lookup(first + periodSeconds - 1) == offset;
    slot = {period, offset.value_or(0), uniform};
  }
  return slot;
}

std::optional<std::int32_t> CachedOffsets::operator()(std::int64_t unixSeconds) {
  constexpr std::int64_t Reach = std::int64_t{1} << 60;  // days beyond need no cache
  if (unixSeconds >= Reach || unixSeconds <= -Reach) return Lookup(unixSeconds);
  if (const Slot& day = Remember(Days, unixSeconds, 86400); day.Uniform) return day.Offset;
  if (const Slot& hour = Remember(Hours, unixSeconds, 3600); hour.Uniform) return hour.Offset;
  return Lookup(unixSeconds);
}

namespace {

// Days since 1970-01-01 and the second of that day, `offsetSeconds` east of UTC. Floor, not
// truncate: an instant before 1970 belongs to the previous day. Days and seconds are split
// before the offset goes in, so nothing overflows.
struct LocalDay {
  std::int64_t Days;
  std::int64_t SecondOfDay;  // [0, 86399]
};

LocalDay SplitDay(std::int64_t unixSeconds, std::int32_t offsetSeconds) {
  std::int64_t days = FloorDiv(unixSeconds, 86400);
  std::int64_t secondOfDay = unixSeconds % 86400;
  if (secondOfDay < 0) secondOfDay += 86400;
  secondOfDay += offsetSeconds;
  const std::int64_t carry = FloorDiv(secondOfDay, 86400);
  return {days + carry, secondOfDay - carry * 86400};
}

struct Date {
  std::int64_t Year;
  int Month;
  int Day;
};

// Days since 1970-01-01 to a date, in 400-year eras that start on 0000-03-01.
Date DateOf(std::int64_t days) {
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

char* PutTwoDigits(std::int64_t value, char* out) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// "YYYY-MM-DDT", the year with at least four digits and a minus sign before year 0.
char* PutDate(std::int64_t days, char* out) {
  const Date date = DateOf(days);
  if (date.Year < 0) *out++ = '-';
  out = PutDigits(date.Year < 0 ? 0 - static_cast<std::uint64_t>(date.Year)
                                : static_cast<std::uint64_t>(date.Year),
                  4, out);
  *out++ = '-';
  out = PutTwoDigits(date.Month, out);
  *out++ = '-';
  out = PutTwoDigits(date.Day, out);
  *out++ = 'T';
  return out;
}

// Days since 1970 of 0000-01-01 and 10000-01-01: between them a date has eleven bytes.
constexpr std::int64_t DateOf0000 = -719528;
constexpr std::int64_t DateOf10000 = 2932897;

char* PutTime(std::int64_t secondOfDay, char* out) {
  out = PutTwoDigits(secondOfDay / 3600, out);
  *out++ = ':';
  out = PutTwoDigits(secondOfDay / 60 % 60, out);
  *out++ = ':';
  return PutTwoDigits(secondOfDay % 60, out);
}

// "Z" for a zero offset, otherwise "+HH:MM" or "-HH:MM"; the offset's seconds are dropped.
char* PutZone(std::int32_t offsetSeconds, char* out) {
  if (offsetSeconds == 0) {
    *out++ = 'Z';
    return out;
  }
  const std::uint64_t magnitude =
      offsetSeconds < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(offsetSeconds))
                        : static_cast<std::uint64_t>(offsetSeconds);
  *out++ = offsetSeconds < 0 ? '-' : '+';
  out = PutDigits(magnitude / 3600, 2, out);
  *out++ = ':';
  return PutDigits(magnitude / 60 % 60, 2, out);
}

}  // namespace

CivilTime ToCivil(std::int64_t unixSeconds, std::int32_t offsetSeconds) {
  const LocalDay local = SplitDay(unixSeconds, offsetSeconds);
  const Date date = DateOf(local.Days);
  return CivilTime{date.Year,
                   date.Month,
                   date.Day,
                   static_cast<int>(local.SecondOfDay / 3600),
                   static_cast<int>(local.SecondOfDay / 60 % 60),
                   static_cast<int>(local.SecondOfDay % 60)};
}

std::size_t RenderTimestamp(float timestamp, const OffsetLookup& offsetAt, char* out) {
  const std::int64_t unixSeconds = TruncateToSeconds(timestamp);
  const std::int32_t offset = offsetAt(unixSeconds).value_or(0);
  const LocalDay local = SplitDay(unixSeconds, offset);
  char* p = PutDate(local.Days, out);
  p = PutTime(local.SecondOfDay, p);
  p = PutZone(offset, p);
  return static_cast<std::size_t>(p - out);
}

std::string RenderTimestamp(float timestamp, const OffsetLookup& offsetAt) {
  char text[MaxTimestampBytes];
  return std::string(text, RenderTimestamp(timestamp, offsetAt, text));
}

std::size_t TimestampRenderer::Render(float timestamp, char* out) {
  const std::int64_t unixSeconds = TruncateToSeconds(timestamp);
  const std::int32_t offset = Offsets(unixSeconds).value_or(0);
  const LocalDay local = SplitDay(unixSeconds, offset);
  constexpr std::size_t DateBytes = 11;  // "YYYY-MM-DDT"
  char* p = out;
  if (local.Days >= DateOf0000 && local.Days < DateOf10000) {
    if (Dates.empty()) Dates.resize(DateSlots);
    DateSlot& slot = Dates[static_cast<std::size_t>(local.Days) & (DateSlots - 1)];
    if (slot.Day != local.Days) {
      slot.Day = local.Days;
      PutDate(local.Days, slot.Text);
    }
    std::memcpy(p, slot.Text, DateBytes);
    p += DateBytes;
  } else {
    p = PutDate(local.Days, p);
  }
  if (offset != ZoneOffset) {
    ZoneOffset = offset;
    ZoneBytes = static_cast<std::size_t>(PutZone(offset, Zone) - Zone);
  }
  p = PutTime(local.SecondOfDay, p);
  std::memcpy(p, Zone, ZoneBytes);
  return static_cast<std::size_t>(p + ZoneBytes - out);
}

}  // namespace output
