// Timestamps as RFC 3339 local date-times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "calendar.h"

namespace output {

// The local zone as the renderer asks it: the offset in force at a Unix time, and the span of
// seconds around it over which that offset holds.
using OffsetLookup = std::function<calendar::OffsetSpan(std::int64_t unixSeconds)>;

// Longest rendering: a 12-digit year with its sign and a zone with three-digit hours.
constexpr std::size_t MaxTimestampBytes = 40;

// Renders one timestamp after another, remembering the zone's offset for each day on which
// it does not change, and the dates of recent local days. Everything it keeps is allocated
// when it is made.
class TimestampRenderer {
 public:
  explicit TimestampRenderer(OffsetLookup lookup);

  // Writes `timestamp`, truncated toward zero to whole seconds (clamped to the 64-bit range),
  // as a local date-time such as 2004-01-10T14:37:04+01:00, or with "Z" where the offset is
  // zero or unknown. Returns the bytes written to `out`, at most MaxTimestampBytes.
  std::size_t Render(float timestamp, char* out);
  std::string Render(float timestamp);

 private:
  std::optional<std::int32_t> OffsetAt(std::int64_t unixSeconds);

  // A UTC day; Uniform when one offset holds for the whole of it.
  struct DaySlot {
    std::int64_t Day = std::numeric_limits<std::int64_t>::min();  // days since 1970; none yet
    std::int32_t Offset = 0;
    bool Uniform = false;
  };
  // A local day's "YYYY-MM-DDT", for years 0 to 9999; the longer ones are not kept.
  struct DateSlot {
    std::int64_t Day = std::numeric_limits<std::int64_t>::min();
    char Text[16];
  };
  // About eleven years of days each.
  static constexpr std::size_t Slots = std::size_t{1} << 12;

  OffsetLookup Lookup;
  std::unique_ptr<DaySlot[]> Days;
  std::unique_ptr<DateSlot[]> Dates;
  calendar::OffsetSpan LastSpan{std::nullopt, 0, -1};  // the last one asked for, within a day
  // The rendered offsets met so far, by offset: a zone's offsets differ by whole or half hours
  // and fall into different slots.
  struct ZoneSlot {
    std::int32_t Offset = 0;
    std::uint8_t Bytes = 1;
    char Text[11] = "Z";
  };
  ZoneSlot Zones[8];
};

}  // namespace output
