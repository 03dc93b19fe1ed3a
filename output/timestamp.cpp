// The RFC 3339 rendering of timestamps.
#include "output/timestamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace output {
namespace {

using calendar::SecondsPerDay;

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
  // 2^63 is exactly a float; everything at or beyond it clamps to the range's ends.
  constexpr float Limit = 9223372036854775808.0f;
  if (std::fabs(timestamp) < Limit) return static_cast<std::int64_t>(timestamp);
  if (timestamp != timestamp) return 0;  // NaN: never read from an export, but defined here
  return timestamp > 0 ? std::numeric_limits<std::int64_t>::max()
                       : std::numeric_limits<std::int64_t>::min();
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

// "HH:MM:" for each minute of a day, eight bytes apart.
constexpr std::array<char, 8 * 1440> Minutes = [] {
  std::array<char, 8 * 1440> minutes{};
  for (std::size_t minute = 0; minute < 1440; ++minute) {
    char* const text = &minutes[8 * minute];
    text[0] = DigitPairs[2 * (minute / 60)];
    text[1] = DigitPairs[2 * (minute / 60) + 1];
    text[2] = ':';
    text[3] = DigitPairs[2 * (minute % 60)];
    text[4] = DigitPairs[2 * (minute % 60) + 1];
    text[5] = ':';
  }
  return minutes;
}();

// "HH:MM:SS" for a second of the day in [0, 86399].
char* PutTime(std::int64_t secondOfDay, char* out) {
  const std::int64_t minute = secondOfDay / 60;
  std::memcpy(out, &Minutes[static_cast<std::size_t>(8 * minute)], 8);
  return PutTwoDigits(secondOfDay - 60 * minute, out + 6);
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

// Days are kept for the seconds within (-Reach, Reach); beyond, each timestamp is rendered and
// asked about on its own.
constexpr std::int64_t Reach = std::int64_t{1} << 60;
bool WithinReach(std::int64_t unixSeconds) {
  return static_cast<std::uint64_t>(unixSeconds) + std::uint64_t{Reach - 1} <
         std::uint64_t{2 * Reach - 1};
}

// The day of a second within reach, floored: shifted by whole days to a positive count first,
// so that the division is a plain unsigned one.
constexpr std::uint64_t ShiftDays = std::uint64_t{1} << 44;  // 2^44 days exceed 2^60 seconds
std::int64_t DayWithinReach(std::int64_t unixSeconds) {
  const std::uint64_t shifted =
      static_cast<std::uint64_t>(unixSeconds) + ShiftDays * std::uint64_t{SecondsPerDay};
  return static_cast<std::int64_t>(shifted / std::uint64_t{SecondsPerDay}) -
         static_cast<std::int64_t>(ShiftDays);
}

bool OffsetWithinADay(std::int32_t offsetSeconds) {
  return offsetSeconds > -SecondsPerDay && offsetSeconds < SecondsPerDay;
}

}  // namespace

TimestampRenderer::TimestampRenderer(OffsetLookup lookup)
    : Lookup(std::move(lookup)), Days(new DaySlot[Slots]) {
  Known.fill(NoSpan);
}

const calendar::OffsetSpan* TimestampRenderer::KnownOver(std::int64_t first,
                                                         std::int64_t last) const {
  for (std::size_t age = 0; age < Known.size(); ++age) {
    const calendar::OffsetSpan& known = Known[(Newest + Known.size() - age) % Known.size()];
    if (known.First <= first && known.Last >= last) return &known;
  }
  return nullptr;
}

std::int32_t TimestampRenderer::OffsetAt(std::int64_t unixSeconds) {
  if (unixSeconds < LastSpan.First || unixSeconds > LastSpan.Last) {
    const calendar::OffsetSpan* known = KnownOver(unixSeconds, unixSeconds);
    LastSpan = known != nullptr ? *known : Lookup(unixSeconds);
  }
  return LastSpan.Offset.value_or(0);
}

void TimestampRenderer::Fill(DaySlot& slot, std::int64_t day) {
  const std::int64_t first = day * SecondsPerDay;
  const std::int64_t last = first + SecondsPerDay - 1;
  slot.Day = day;
  slot.First = std::numeric_limits<std::int64_t>::max();
  slot.Last = std::numeric_limits<std::int64_t>::min();
  const calendar::OffsetSpan* span = KnownOver(first, last);
  if (span == nullptr) {
    const calendar::OffsetSpan asked = Lookup(first);
    if (asked.First > first || asked.Last < last) {
      // A change within the day, or an answer for that second alone: asked second by second.
      LastSpan = asked;
      return;
    }
    Newest = (Newest + 1) % Known.size();
    Known[Newest] = asked;
    span = &Known[Newest];
  }
  const std::int32_t offset = span->Offset.value_or(0);
  if (!OffsetWithinADay(offset)) return;
  // The local days the UTC day touches: the day before it and itself west of UTC, itself and
  // the day after east of it.
  const std::int64_t earlier = offset < 0 ? day - 1 : day;
  if (earlier < DateOf0000 || earlier + 1 >= DateOf10000) return;
  slot.Midnight = earlier * SecondsPerDay - offset;
  slot.First = std::max(span->First, slot.Midnight);
  slot.Last = std::min(span->Last, slot.Midnight + 2 * SecondsPerDay - 1);
  PutDate(earlier, slot.Dates);
  PutDate(earlier + 1, slot.Dates + DateBytes);
  slot.Zone.Bytes = static_cast<std::uint8_t>(PutZone(offset, slot.Zone.Text) - slot.Zone.Text);
}

const TimestampRenderer::DaySlot* TimestampRenderer::RefreshAlone(std::int64_t unixSeconds) {
  const std::int32_t offset = OffsetAt(unixSeconds);
  if (!OffsetWithinADay(offset)) return nullptr;
  const calendar::LocalDay local = calendar::SplitDay(unixSeconds, offset);
  if (local.Days < DateOf0000 || local.Days >= DateOf10000) return nullptr;
  Alone.Midnight = unixSeconds - local.SecondOfDay;
  Alone.First = std::max(Alone.Midnight, LastSpan.First);
  Alone.Last = std::min(Alone.Midnight + SecondsPerDay - 1, LastSpan.Last);
  if (AloneDate != local.Days) {
    AloneDate = local.Days;
    PutDate(local.Days, Alone.Dates);
  }
  Alone.Zone.Bytes = static_cast<std::uint8_t>(PutZone(offset, Alone.Zone.Text) - Alone.Zone.Text);
  return &Alone;
}

std::size_t TimestampRenderer::RenderUncached(std::int64_t unixSeconds, char* out) {
  const std::int32_t offset = OffsetAt(unixSeconds);
  const calendar::LocalDay local = calendar::SplitDay(unixSeconds, offset);
  char* p = PutDate(local.Days, out);
  p = PutTime(local.SecondOfDay, p);
  return static_cast<std::size_t>(PutZone(offset, p) - out);
}

std::size_t TimestampRenderer::RenderFrom(const DaySlot& days, std::int64_t unixSeconds,
                                          char* out) {
  std::int64_t secondOfDay = unixSeconds - days.Midnight;  // [0, 2 days)
  const bool later = secondOfDay >= SecondsPerDay;
  if (later) secondOfDay -= SecondsPerDay;
  // Whole fields of a fixed size, which need no call; only their text counts.
  static_assert(DateBytes + 8 + sizeof(ZoneText) <= MaxTimestampBytes);
  std::memcpy(out, days.Dates + (later ? DateBytes : 0), 16);
  char* const p = PutTime(secondOfDay, out + DateBytes);
  std::memcpy(p, &days.Zone, sizeof days.Zone);
  return static_cast<std::size_t>(p + days.Zone.Bytes - out);
}

std::size_t TimestampRenderer::RenderNewDay(std::int64_t unixSeconds, DaySlot& slot,
                                            std::int64_t day, char* out) {
  if (slot.Day != day) Fill(slot, day);
  const DaySlot* days = slot.First <= slot.Last ? &slot : RefreshAlone(unixSeconds);
  if (days == nullptr) return RenderUncached(unixSeconds, out);
  Current = days;
  return RenderFrom(*days, unixSeconds, out);
}

std::size_t TimestampRenderer::RenderOtherDay(std::int64_t unixSeconds, char* out) {
  if (!WithinReach(unixSeconds)) return RenderUncached(unixSeconds, out);
  const std::int64_t day = DayWithinReach(unixSeconds);
  DaySlot& slot = Days[static_cast<std::size_t>(day) & (Slots - 1)];
  if (slot.Day != day || slot.First > slot.Last) return RenderNewDay(unixSeconds, slot, day, out);
  Current = &slot;
  return RenderFrom(slot, unixSeconds, out);
}

std::size_t TimestampRenderer::Render(float timestamp, char* out) {
  const std::int64_t unixSeconds = TruncateToSeconds(timestamp);
  if (unixSeconds < Current->First || unixSeconds > Current->Last) {
    return RenderOtherDay(unixSeconds, out);
  }
  return RenderFrom(*Current, unixSeconds, out);
}

std::string TimestampRenderer::Render(float timestamp) {
  char text[MaxTimestampBytes];
  return std::string(text, Render(timestamp, text));
}

}  // namespace output
