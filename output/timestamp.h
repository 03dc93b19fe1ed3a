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
// seconds around it over which that offset holds.
using OffsetLookup = std::function<calendar::OffsetSpan(std::int64_t unixSeconds)>;

// Longest rendering: a 12-digit year with its sign and a zone with three-digit hours.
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

// Renders one timestamp after another. It keeps the local day of the last one, so that the
// next one on that day only has its time of day worked out; for each UTC day it met, the offset
// and the dates of the local days that day touches; and the zone's answers that held for whole
// days, so that a new day inside one is not asked about again. What it keeps for days is
// allocated when it is made.
class TimestampRenderer {
 public:
  explicit TimestampRenderer(OffsetLookup lookup);

  // Writes `timestamp`, truncated toward zero to whole seconds (clamped to the 64-bit range),
  // as a local date-time such as 2004-01-10T14:37:04+01:00, or with "Z" where the offset is
  // zero or unknown. Returns the bytes written to `out`, at most MaxTimestampBytes.
  std::size_t Render(float timestamp, char* out);
  std::string Render(float timestamp);

 private:
  // "Z", or "+HH:MM" / "-HH:MM" for an offset within a day; the bytes after Bytes are spare.
  struct ZoneText {
    char Text[7];
    std::uint8_t Bytes;
  };
  // Two local days in a row with four-digit years, the earlier from Midnight on, and an offset
  // within a day. Each second of [First, Last] (empty where nothing is kept) shows the date of
  // its day and Zone; the seconds lie within the two days and the offset holds for them all.
  struct DaySlot {
    std::int64_t Day = std::numeric_limits<std::int64_t>::min();  // the UTC day it was made for
    std::int64_t First = std::numeric_limits<std::int64_t>::max();
    std::int64_t Last = std::numeric_limits<std::int64_t>::min();
    std::int64_t Midnight = 0;
    char Dates[27] = {};  // "YYYY-MM-DDT" of each day, and room to copy 16 bytes from either
    ZoneText Zone{};
  };
  // About eleven years of UTC days.
  static constexpr std::size_t Slots = std::size_t{1} << 12;
  // An answer that holds for no second.
  static constexpr calendar::OffsetSpan NoSpan{std::nullopt, 0, -1};

  // From the days of Current, from the UTC day's slot, and otherwise. The first two make no
  // call, the third is kept out of them, so that they save no registers.
  static std::size_t RenderFrom(const DaySlot& days, std::int64_t unixSeconds, char* out);
  std::size_t RenderOtherDay(std::int64_t unixSeconds, char* out);
  [[gnu::noinline]] std::size_t RenderNewDay(std::int64_t unixSeconds, DaySlot& slot,
                                             std::int64_t day, char* out);
  // Asks about the UTC day `day` (unless a known answer holds for all of it) and keeps in
  // `slot` what it can.
  void Fill(DaySlot& slot, std::int64_t day);
  // Alone made the local day of `unixSeconds`, whose offset is asked for that second; nothing
  // where that day cannot be kept (years outside 0 to 9999, offsets of a day or more).
  const DaySlot* RefreshAlone(std::int64_t unixSeconds);
  // Rendered piece by piece, for what no slot keeps.
  std::size_t RenderUncached(std::int64_t unixSeconds, char* out);
  // The offset at `unixSeconds`, from LastSpan or Known where they hold for it, else asked;
  // LastSpan then holds the answer.
  std::int32_t OffsetAt(std::int64_t unixSeconds);
  // The newest of Known that holds for [first, last], if any.
  const calendar::OffsetSpan* KnownOver(std::int64_t first, std::int64_t last) const;

  OffsetLookup Lookup;
  // Each UTC day in the slot of its number modulo Slots: its two local days where one offset
  // holds for the whole UTC day, else nothing, and its seconds are asked about one by one.
  std::unique_ptr<DaySlot[]> Days;
  // The local day of the last second asked about alone, and the day whose date Alone holds.
  DaySlot Alone;
  std::int64_t AloneDate = std::numeric_limits<std::int64_t>::min();
  // The days of the last rendering: Alone or a slot of Days. A slot filled again stays right
  // for its new [First, Last], so this needs no care then.
  const DaySlot* Current = &Alone;
  // The zone's last answer for a single second, and its latest answers that held for whole
  // days, the newest at Known[Newest].
  calendar::OffsetSpan LastSpan = NoSpan;
  std::array<calendar::OffsetSpan, 16> Known;  // NoSpan where nothing is known yet
  std::size_t Newest = 0;
};

}  // namespace output
