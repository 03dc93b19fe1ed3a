// The RFC 3339 rendering of timestamps.
#include "output/timestamp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace output {
namespace {

using calendar::SecondsPerDay;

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
                  LeastYearDigits, out);
  *out++ = '-';
  out = PutTwoDigits(date.Month, out);
  *out++ = '-';
  out = PutTwoDigits(date.Day, out);
  *out++ = 'T';
  return out;
}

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
  const auto magnitude = static_cast<std::uint64_t>(std::abs(std::int64_t{offsetSeconds}));
  *out++ = offsetSeconds < 0 ? '-' : '+';
  out = PutDigits(magnitude / 3600, LeastHourDigits, out);
  *out++ = ':';
  return PutDigits(magnitude / 60 % 60, 2, out);
}

// The UTC day of a second, floored, as an unsigned count that picks its slot: shifted by whole
// days first, so that the division is a plain unsigned one. Seconds within 2^60 of 1970 get
// their own day's number; beyond, any number will do, as a slot is only ever used for the
// seconds it holds.
std::uint64_t DayNumber(std::int64_t unixSeconds) {
  constexpr std::uint64_t ShiftDays = std::uint64_t{1} << 44;  // 2^44 days exceed 2^60 seconds
  return (static_cast<std::uint64_t>(unixSeconds) + ShiftDays * std::uint64_t{SecondsPerDay}) /
         std::uint64_t{SecondsPerDay};
}

std::size_t RenderDirectly(std::int64_t unixSeconds, std::int32_t offsetSeconds, char* out) {
  const calendar::LocalDay local = calendar::SplitDay(unixSeconds, offsetSeconds);
  char* p = PutDate(local.Days, out);
  p = PutTime(local.SecondOfDay, p);
  return static_cast<std::size_t>(PutZone(offsetSeconds, p) - out);
}

}  // namespace

TimestampRenderer::TimestampRenderer(OffsetLookup lookup, std::size_t timestamps)
    : Lookup(std::move(lookup)) {
  const std::size_t slots = std::bit_ceil(std::min(timestamps, MostSlots));
  Slots.reset(new DaySlot[slots]);
  SlotMask = slots - 1;
  Answers.fill({std::nullopt, 0, -1});  // an answer that holds for no second
}

calendar::OffsetSpan TimestampRenderer::Answer(std::int64_t unixSeconds) {
  for (std::size_t age = 0; age < Answers.size(); ++age) {
    const calendar::OffsetSpan& known = Answers[(Newest + Answers.size() - age) % Answers.size()];
    if (known.First <= unixSeconds && known.Last >= unixSeconds) return known;
  }
  Newest = (Newest + 1) % Answers.size();
  Answers[Newest] = Lookup(unixSeconds);
  return Answers[Newest];
}

std::size_t TimestampRenderer::RenderFrom(const DaySlot& slot, std::int64_t unixSeconds,
                                          char* out) {
  std::int64_t secondOfDay = unixSeconds - slot.Midnight;  // [0, 2 days)
  const bool later = secondOfDay >= SecondsPerDay;
  if (later) secondOfDay -= SecondsPerDay;
  // Whole fields of a fixed size, which need no call; only their text counts.
  static_assert(DateCopyBytes <= MaxTimestampBytes &&
                DateBytes + TimeTextBytes + sizeof(ZoneText) <= MaxTimestampBytes);
  std::memcpy(out, slot.Dates + (later ? DateBytes : 0), DateCopyBytes);
  char* const p = PutTime(secondOfDay, out + DateBytes);
  std::memcpy(p, &slot.Zone, sizeof slot.Zone);
  return static_cast<std::size_t>(p + slot.Zone.Bytes - out);
}

std::size_t TimestampRenderer::RenderNewAnswer(std::int64_t unixSeconds, DaySlot& slot, char* out) {
  const calendar::OffsetSpan answer = Answer(unixSeconds);
  const std::int32_t offset = answer.Offset.value_or(0);
  // The local days that the UTC day touches: the day before it and itself west of UTC, itself
  // and the day after east of it.
  const std::int64_t earlier = calendar::SplitDay(unixSeconds, 0).Days - (offset < 0 ? 1 : 0);
  if (offset > -KeptOffsetBound && offset < KeptOffsetBound && earlier >= FirstKeptDay &&
      earlier + 1 < EndOfKeptDays) {
    slot.Midnight = earlier * SecondsPerDay - offset;
    slot.First = std::max(answer.First, slot.Midnight);
    slot.Last = std::min(answer.Last, slot.Midnight + 2 * SecondsPerDay - 1);
    PutDate(earlier, slot.Dates);
    PutDate(earlier + 1, slot.Dates + DateBytes);
    slot.Zone.Bytes = static_cast<std::uint8_t>(PutZone(offset, slot.Zone.Text) - slot.Zone.Text);
  }
  if (!slot.Holds(unixSeconds)) return RenderDirectly(unixSeconds, offset, out);
  return RenderFrom(slot, unixSeconds, out);
}

std::size_t TimestampRenderer::Render(float timestamp, char* out) {
  const std::int64_t unixSeconds = TruncateToSeconds(timestamp);
  DaySlot& slot = Slots[DayNumber(unixSeconds) & SlotMask];
  if (!slot.Holds(unixSeconds)) return RenderNewAnswer(unixSeconds, slot, out);
  return RenderFrom(slot, unixSeconds, out);
}

std::string TimestampRenderer::Render(float timestamp) {
  char text[MaxTimestampBytes];
  return std::string(text, Render(timestamp, text));
}

}  // namespace output
