// Timestamps as RFC 3339 local date-times.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "calendar.h"

namespace output {

// The local zone as the renderer asks it: the offset in force at a Unix time, and the span of
// seconds around it, that time included, over which that offset holds.
using OffsetLookup = std::function<calendar::OffsetSpan(std::int64_t unixSeconds)>;

// The fewest digits a year and an offset's hours are written with.
constexpr int LeastYearDigits = 4, LeastHourDigits = 2;

// The decimal digits of `value`.
constexpr std::size_t DecimalDigits(std::uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The bytes of the date "YYYY-MM-DDT" `days` after 1970-01-01: a minus sign before year 0.
constexpr std::size_t DateTextBytes(std::int64_t days) {
  const std::int64_t year = calendar::CivilFromDays(days).Year;
  const std::uint64_t magnitude =
      year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  return (year < 0 ? 1 : 0) + std::max<std::size_t>(LeastYearDigits, DecimalDigits(magnitude)) +
         sizeof "-MM-DDT" - 1;
}
constexpr std::size_t TimeTextBytes = sizeof "HH:MM:SS" - 1;
// The bytes of the zone at `offsetSeconds`: "Z" at zero, else a sign, the hours, ':' and the
// minutes.
constexpr std::size_t ZoneTextBytes(std::int32_t offsetSeconds) {
  if (offsetSeconds == 0) return 1;
  const auto magnitude =
      static_cast<std::uint64_t>(offsetSeconds < 0 ? -std::int64_t{offsetSeconds} : offsetSeconds);
  return 1 + std::max<std::size_t>(LeastHourDigits, DecimalDigits(magnitude / 3600)) + 3;
}

// Room a rendering takes: the date of the farthest day from 1970 that a 64-bit second reaches
// with a 32-bit offset, the time, and the zone of the largest offset.
constexpr std::size_t MaxTimestampBytes =
    std::max(DateTextBytes(calendar::SplitDay(std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int32_t>::min())
                               .Days),
             DateTextBytes(calendar::SplitDay(std::numeric_limits<std::int64_t>::max(),
                                              std::numeric_limits<std::int32_t>::max())
                               .Days)) +
    TimeTextBytes + ZoneTextBytes(std::numeric_limits<std::int32_t>::min());

// "00" to "99": the two digits of each number below 100, for every number a record shows.
inline constexpr std::array<char, 200> DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// `value` in [0, 99] as two digits.
inline char* PutTwoDigits(std::int64_t value, char* out) {
  std::memcpy(out, &DigitPairs[static_cast<std::size_t>(2 * value)], 2);
  return out + 2;
}

// `value` with at least `width` (at most 20) digits.
inline char* PutDigits(std::uint64_t value, int width, char* out) {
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

// Renders one timestamp after another, asking the zone as little as it can. A slot for each
// UTC day, chosen by the day's number (modulo the count of slots), keeps the zone's last
// answer about a second of that day, with the text of every second the answer holds for
// within the two local days that UTC day touches. A second that its day's slot holds is
// rendered from that text; any other takes the zone's answer about it, and the answer
// replaces what the slot held. Where no text can be kept for it (a local day outside the years 0
// to 9999, an offset of a day or more), the slot keeps what it held and the second is rendered
// directly. The zone's last few answers are remembered, and one that holds for a second serves
// in place of asking the zone again: a zone's answers hold for months, and each question costs
// thousands of instructions.
class TimestampRenderer {
 public:
  // As many slots as `timestamps`, rounded up to a power of two, and at most about eleven years
  // of days, taken when it is made.
  static constexpr std::size_t MostSlots = std::size_t{1} << 12;
  explicit TimestampRenderer(OffsetLookup lookup, std::size_t timestamps = MostSlots);

  // Writes `timestamp`, truncated toward zero to whole seconds (clamped to the 64-bit range),
  // as a local date-time such as 2004-01-10T14:37:04+01:00, or with "Z" where the offset is
  // zero or unknown, into the MaxTimestampBytes at `out`. Returns how many bytes it is.
  std::size_t Render(float timestamp, char* out);
  std::string Render(float timestamp);

 private:
  // A slot keeps the text of offsets within a day only, whose hours have two digits: "Z", or
  // "+HH:MM" / "-HH:MM"; the bytes after Bytes are spare.
  static constexpr std::int32_t KeptOffsetBound = calendar::SecondsPerDay;  // above |offset|
  struct ZoneText {
    char Text[7];
    std::uint8_t Bytes;
  };
  static_assert(ZoneTextBytes(1 - KeptOffsetBound) <= sizeof ZoneText::Text);
  // ... and the dates of years 0 to 9999 only, which have no sign and the fewest digits, so that
  // each takes DateBytes, "YYYY-MM-DDT"; sixteen at a time are copied.
  static constexpr std::int64_t FirstKeptDay = calendar::DaysFromCivil(0, 1, 1);
  static constexpr std::int64_t EndOfKeptDays = calendar::DaysFromCivil(10000, 1, 1);
  static constexpr std::size_t DateBytes = DateTextBytes(FirstKeptDay), DateCopyBytes = 16;
  static_assert(DateTextBytes(EndOfKeptDays - 1) == DateBytes &&
                DateTextBytes(FirstKeptDay - 1) > DateBytes &&
                DateTextBytes(EndOfKeptDays) > DateBytes);
  // The seconds [First, Last] (none at first) and their text: the dates of two local days in a
  // row from Midnight on, and the zone.
  struct DaySlot {
    std::int64_t First = std::numeric_limits<std::int64_t>::max();
    std::int64_t Last = std::numeric_limits<std::int64_t>::min();
    std::int64_t Midnight = 0;
    char Dates[DateBytes + DateCopyBytes] = {};
    ZoneText Zone{};
    bool Holds(std::int64_t second) const { return second >= First && second <= Last; }
  };

  static std::size_t RenderFrom(const DaySlot& slot, std::int64_t unixSeconds, char* out);
  // Asks the zone about `unixSeconds`, keeps the answer in `slot` and renders the second. Out
  // of line, so that rendering from a slot keeps no registers for the call.
  [[gnu::noinline]] std::size_t RenderNewAnswer(std::int64_t unixSeconds, DaySlot& slot, char* out);

  // The zone's answer about `unixSeconds`: one it gave before, or asked for.
  calendar::OffsetSpan Answer(std::int64_t unixSeconds);

  OffsetLookup Lookup;
  std::array<calendar::OffsetSpan, 16> Answers;  // the newest at Answers[Newest]
  std::size_t Newest = 0;
  std::unique_ptr<DaySlot[]> Slots;
  std::size_t SlotMask;
};

}  // namespace output
