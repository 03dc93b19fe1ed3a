// The RFC 3339 rendering of timestamps.
#include "output/timestamp.h"

#include <array>
#include <cstring>
#include <iterator>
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

// "00" to "99".
constexpr std::array<char, 200> DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// `value` in [0, 99] as two digits.
char* PutTwoDigits(std::int64_t value, char* out) {
  std::memcpy(out, &DigitPairs[static_cast<std::size_t>(2 * value)], 2);
  return out + 2;
}

// "YYYY-MM-DDT", the year with at least four digits and a minus sign before year 0.
char* PutDate(std::int64_t days, char* out) {
  const calendar::Date date = calendar::CivilFromDays(days);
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
constexpr std::int64_t DateOf0000 = calendar::DaysFromCivil(0, 1, 1);
constexpr std::int64_t DateOf10000 = calendar::DaysFromCivil(10000, 1, 1);
constexpr std::size_t DateBytes = 11;

char* PutTime(std::int64_t secondOfDay, char* out) {
  const std::int64_t hour = secondOfDay / 3600;
  const std::int64_t secondOfHour = secondOfDay - 3600 * hour;
  const std::int64_t minute = secondOfHour / 60;
  out = PutTwoDigits(hour, out);
  *out++ = ':';
  out = PutTwoDigits(minute, out);
  *out++ = ':';
  return PutTwoDigits(secondOfHour - 60 * minute, out);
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

TimestampRenderer::TimestampRenderer(OffsetLookup lookup)
    : Lookup(std::move(lookup)), Days(new DaySlot[Slots]), Dates(new DateSlot[Slots]) {}

std::optional<std::int32_t> TimestampRenderer::OffsetAt(std::int64_t unixSeconds) {
  constexpr std::int64_t Reach = std::int64_t{1} << 60;  // days beyond need no cache
  if (unixSeconds >= Reach || unixSeconds <= -Reach) return Lookup(unixSeconds).Offset;
  const std::int64_t day = calendar::FloorDiv(unixSeconds, calendar::SecondsPerDay);
  DaySlot& slot = Days[static_cast<std::size_t>(day) & (Slots - 1)];
  if (slot.Day != day) {
    const std::int64_t first = day * calendar::SecondsPerDay;
    const calendar::OffsetSpan span = Lookup(first);
    slot = {day, span.Offset.value_or(0),
            span.Offset && span.Last >= first + calendar::SecondsPerDay - 1};
  }
  if (slot.Uniform) return slot.Offset;
  // A day with a change in it, or without an answer: asked second by second, unless the span
  // of the last answer covers this second too.
  if (unixSeconds < LastSpan.First || unixSeconds > LastSpan.Last) LastSpan = Lookup(unixSeconds);
  return LastSpan.Offset;
}

std::size_t TimestampRenderer::Render(float timestamp, char* out) {
  const std::int64_t unixSeconds = TruncateToSeconds(timestamp);
  const std::int32_t offset = OffsetAt(unixSeconds).value_or(0);
  const calendar::LocalDay local = calendar::SplitDay(unixSeconds, offset);
  char* p = out;
  if (local.Days >= DateOf0000 && local.Days < DateOf10000) {
    DateSlot& slot = Dates[static_cast<std::size_t>(local.Days) & (Slots - 1)];
    if (slot.Day != local.Days) {
      slot.Day = local.Days;
      PutDate(local.Days, slot.Text);
    }
    std::memcpy(p, slot.Text, DateBytes);
    p += DateBytes;
  } else {
    p = PutDate(local.Days, p);
  }
  ZoneSlot& zone = Zones[static_cast<std::uint32_t>(offset / 900) % std::size(Zones)];
  if (zone.Offset != offset) {
    zone.Offset = offset;
    zone.Bytes = static_cast<std::uint8_t>(PutZone(offset, zone.Text) - zone.Text);
  }
  p = PutTime(local.SecondOfDay, p);
  // The whole of the text, a fixed size that needs no call, though only its Bytes count: the
  // longest date and time leave room for it.
  static_assert(1 + 12 + 7 + 8 + sizeof zone.Text <= MaxTimestampBytes);
  std::memcpy(p, zone.Text, sizeof zone.Text);
  return static_cast<std::size_t>(p + zone.Bytes - out);
}

std::string TimestampRenderer::Render(float timestamp) {
  char text[MaxTimestampBytes];
  return std::string(text, Render(timestamp, text));
}

}  // namespace output
