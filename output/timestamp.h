// Unix times as civil dates and as RFC 3339 local date-times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace output {

// Seconds east of UTC in force at a Unix time, or nothing where the zone data has no answer.
using OffsetLookup = std::function<std::optional<std::int32_t>(std::int64_t unixSeconds)>;

// A lookup that remembers its answers by the day, and by the hour on days with a change.
// Where the offsets at the first and the last second of a day agree, the offset holds for the
// whole day: zones change offset at most once in any few days (no two changes in the zone
// data lie closer than four days), so a day holds at most one change, and one change shows at
// the day's ends. The same goes for the hours of a day with a change; the hour with the change
// in it is asked about second by second.
class CachedOffsets {
 public:
  explicit CachedOffsets(OffsetLookup lookup) : Lookup(std::move(lookup)) {}
  std::optional<std::int32_t> operator()(std::int64_t unixSeconds);

 private:
  struct Slot {
    std::int64_t Period = std::numeric_limits<std::int64_t>::min();  // none yet
    std::int32_t Offset = 0;
    bool Uniform = false;  // the offset holds for the whole period
  };
  // Days: about 11 years of them; hours: those of the days with a change.
  static constexpr std::size_t SlotCount = std::size_t{1} << 12;

  // The slot for the period of `periodSeconds` that holds `unixSeconds`, filled if need be.
  const Slot& Remember(std::vector<Slot>& slots, std::int64_t unixSeconds,
                       std::int64_t periodSeconds);

  OffsetLookup Lookup;
  std::vector<Slot> Days;
  std::vector<Slot> Hours;
};

// A date and time in the proleptic Gregorian calendar.
struct CivilTime {
  std::int64_t Year;  // 0 is 1 BC
  int Month;          // [1, 12]
  int Day;            // [1, 31]
  int Hour;           // [0, 23]
  int Minute;
  int Second;
};

// The civil time `offsetSeconds` east of UTC at `unixSeconds`; defined for every input.
CivilTime ToCivil(std::int64_t unixSeconds, std::int32_t offsetSeconds);

// a / b rounded toward negative infinity, for b > 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (month [1, 12]), for
// years within a few times 10^14 of year 0: the inverse of ToCivil's date.
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;  // [0, 399]
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Longest rendering: a 12-digit year with its sign and a zone with three-digit hours.
constexpr std::size_t MaxTimestampBytes = 40;

// Writes `timestamp`, truncated toward zero to whole seconds (clamped to the 64-bit range),
// as a local date-time such as 2004-01-10T14:37:04+01:00, or with "Z" where the offset is
// zero or unknown. Returns the bytes written to `out`, at most MaxTimestampBytes.
std::size_t RenderTimestamp(float timestamp, const OffsetLookup& offsetAt, char* out);
std::string RenderTimestamp(float timestamp, const OffsetLookup& offsetAt);

// Renders one timestamp after another as RenderTimestamp does, remembering zone offsets and
// the dates of recent local days.
class TimestampRenderer {
 public:
  explicit TimestampRenderer(OffsetLookup lookup) : Offsets(std::move(lookup)) {}
  std::size_t Render(float timestamp, char* out);

 private:
  struct DateSlot {
    std::int64_t Day = std::numeric_limits<std::int64_t>::min();  // days since 1970
    char Text[16];  // "YYYY-MM-DDT": years 0 to 9999 only, the longer ones are not kept
  };
  static constexpr std::size_t DateSlots = std::size_t{1} << 12;

  CachedOffsets Offsets;
  std::vector<DateSlot> Dates;
  std::int32_t ZoneOffset = 0;
  char Zone[12] = "Z";  // for ZoneOffset
  std::size_t ZoneBytes = 1;
};

}  // namespace output
