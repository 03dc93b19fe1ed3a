// Timestamps as RFC 3339 local date-times.
#pragma once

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

// Room a rendering takes: the longest has a 12-digit year with its sign and a zone of six-digit
// hours (a 32-bit offset), 38 bytes.
constexpr std::size_t MaxTimestampBytes = 40;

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
  // "Z", or "+HH:MM" / "-HH:MM" for an offset within a day; the bytes after Bytes are spare.
  struct ZoneText {
    char Text[7];
    std::uint8_t Bytes;
  };
  // Between 0000-01-01 and 10000-01-01 a date has eleven bytes, "YYYY-MM-DDT"; sixteen at a
  // time are copied.
  static constexpr std::size_t DateBytes = 11, DateCopyBytes = 16;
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
