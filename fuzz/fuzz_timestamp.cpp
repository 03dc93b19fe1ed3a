// Fuzz target for output::TimestampRenderer: any float bits and any zone offset within a day.
//
// Input: four bytes of float bits, four bytes of offset (seconds east of UTC, folded into
// [-86399, 86399]) and one byte whose bit 0 makes the zone data have no answer and whose bit 1
// makes each answer hold for the instant asked about alone (else for all time). Missing bytes
// count as zero. The rendering must be a well-formed RFC 3339 date-time which, parsed back
// here, gives the truncated instant plus the offset in force, with the offset shown in hours
// and minutes (its seconds dropped) or as "Z". The offset may be asked for that instant or the
// start of its day only. A NaN holds no instant; its rendering need only be well formed,
// reached without undefined behaviour.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "output/timestamp.h"

namespace {

void Check(bool condition, const char* what, std::string_view rendered) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s: \"%.*s\"\n", what,
                 static_cast<int>(rendered.size()), rendered.data());
    std::abort();
  }
}

// The whole seconds a float holds, truncated toward zero and clamped to the 64-bit range,
// computed in long double, which holds every float exactly.
std::optional<std::int64_t> ExpectedSeconds(float timestamp) {
  if (std::isnan(timestamp)) return std::nullopt;  // no instant to expect
  const long double truncated = std::trunc(static_cast<long double>(timestamp));
  if (truncated >= 9223372036854775807.0L) return std::numeric_limits<std::int64_t>::max();
  if (truncated <= -9223372036854775808.0L) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(truncated);
}

// Days from 1970-01-01 to a proleptic Gregorian date, in 128-bit arithmetic so that no year
// a 64-bit second count reaches can overflow it.
__extension__ typedef __int128 Int128;

Int128 DaysFromCivil(Int128 year, int month, int day) {
  // Counts from 0000-03-01, so that a leap day ends its year.
  if (month <= 2) year -= 1;
  const Int128 era = (year >= 0 ? year : year - 399) / 400;
  const Int128 yearOfEra = year - era * 400;                   // [0, 399]
  const int shiftedMonth = month > 2 ? month - 3 : month + 9;  // [0, 11], March first
  const Int128 dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const Int128 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool IsLeap(Int128 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(Int128 year, int month) {
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : Days[month - 1];
}

// A parsed rendering: local seconds since the epoch and the shown offset in seconds.
struct Parsed {
  Int128 LocalSeconds;
  std::int32_t ShownOffsetSeconds;
  bool Zulu;
  std::size_t YearDigits;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : Text(text) {}

  std::optional<Parsed> Parse() {
    const bool negative = Take('-');
    const std::size_t yearStart = Pos;
    Int128 year = 0;
    while (Pos < Text.size() && IsDigit(Text[Pos]) && Pos - yearStart < 20) {
      year = year * 10 + (Text[Pos++] - '0');
    }
    const std::size_t yearDigits = Pos - yearStart;
    if (yearDigits < 4) return std::nullopt;
    if (yearDigits > 4 && Text[yearStart] == '0') return std::nullopt;  // no padding past 4
    if (negative && year == 0) return std::nullopt;                     // no "-0000"
    if (negative) year = -year;
    int month, day, hour, minute, second;
    if (!Take('-') || !Two(month) || !Take('-') || !Two(day) || !Take('T') || !Two(hour) ||
        !Take(':') || !Two(minute) || !Take(':') || !Two(second)) {
      return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
      return std::nullopt;
    }
    Parsed parsed{DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second, 0,
                  false, yearDigits};
    if (Take('Z')) {
      parsed.Zulu = true;
    } else {
      const bool west = Take('-');
      if (!west && !Take('+')) return std::nullopt;
      int offsetHours, offsetMinutes;
      if (!Two(offsetHours) || !Take(':') || !Two(offsetMinutes)) return std::nullopt;
      if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
      parsed.ShownOffsetSeconds = (west ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    if (Pos != Text.size()) return std::nullopt;
    return parsed;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  bool Take(char c) {
    if (Pos < Text.size() && Text[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool Two(int& value) {
    if (Pos + 2 > Text.size() || !IsDigit(Text[Pos]) || !IsDigit(Text[Pos + 1])) return false;
    value = (Text[Pos] - '0') * 10 + (Text[Pos + 1] - '0');
    Pos += 2;
    return true;
  }

  std::string_view Text;
  std::size_t Pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t input[9] = {};
  std::memcpy(input, data, size < sizeof input ? size : sizeof input);
  float timestamp;
  std::memcpy(&timestamp, input, sizeof timestamp);
  std::uint32_t offsetBits;
  std::memcpy(&offsetBits, input + 4, sizeof offsetBits);
  const auto offset = static_cast<std::int32_t>(offsetBits % (2 * 86399 + 1)) - 86399;
  const bool zoneKnown = (input[8] & 1) == 0;
  const bool instantAlone = (input[8] & 2) != 0;

  const std::optional<std::int64_t> expected = ExpectedSeconds(timestamp);
  const std::int64_t seconds = expected.value_or(0);
  // The start of its day, where the renderer remembers days (not near the range's ends).
  const bool nearTheEnds =
      seconds >= (std::int64_t{1} << 60) || seconds <= -(std::int64_t{1} << 60);
  const std::int64_t dayStart =
      nearTheEnds ? seconds : seconds - ((seconds % 86400) + 86400) % 86400;
  int lookups = 0;
  const output::OffsetLookup offsetAt = [&](std::int64_t unixSeconds) -> calendar::OffsetSpan {
    ++lookups;
    if (expected && unixSeconds != seconds && unixSeconds != dayStart) {
      std::fprintf(stderr, "offset asked for %lld, expected %lld or %lld\n",
                   static_cast<long long>(unixSeconds), static_cast<long long>(seconds),
                   static_cast<long long>(dayStart));
      std::abort();
    }
    const std::optional<std::int32_t> answer =
        zoneKnown ? std::optional<std::int32_t>(offset) : std::nullopt;
    if (instantAlone) return {answer, unixSeconds, unixSeconds};
    return {answer, std::numeric_limits<std::int64_t>::min(),
            std::numeric_limits<std::int64_t>::max()};
  };

  // Exactly the documented room, on the heap, so that AddressSanitizer sees any overrun.
  char* const out = new char[output::MaxTimestampBytes];
  output::TimestampRenderer renderer(offsetAt);
  const std::size_t length = renderer.Render(timestamp, out);
  const std::string_view rendered(out, length);
  Check(length <= output::MaxTimestampBytes, "longer than MaxTimestampBytes", "");
  Check(lookups >= 1, "the offset was not looked up", rendered);

  const std::optional<Parsed> parsed = Parser(rendered).Parse();
  Check(parsed.has_value(), "not a well-formed RFC 3339 date-time", rendered);
  const std::int32_t inForce = zoneKnown ? offset : 0;
  Check(parsed->LocalSeconds == Int128{seconds} + inForce, "does not parse back to the instant",
        rendered);
  Check(parsed->Zulu == (inForce == 0), "Z shown for a non-zero offset, or missing at zero",
        rendered);
  // The offset's seconds are dropped: hours and minutes of its magnitude, with its sign.
  const std::int32_t magnitude = inForce < 0 ? -inForce : inForce;
  const std::int32_t shown = (inForce < 0 ? -1 : 1) * (magnitude / 60 * 60);
  Check(parsed->ShownOffsetSeconds == shown, "the shown offset differs", rendered);
  if (parsed->YearDigits == 4) {
    Check(length == (parsed->Zulu ? 20u : 25u) + (rendered[0] == '-' ? 1u : 0u),
          "a four-digit year's rendering is not 20 or 25 bytes", rendered);
  }
  delete[] out;
  return 0;
}
