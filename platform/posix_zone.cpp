// The local zone on POSIX systems. Every offset is the C library's own answer (localtime_r)
// for the instant asked about. What this file adds is where that answer can change, read from
// the same zone data the GNU C library reads (the zone file that TZ names, or the rules TZ
// spells out), so that one answer can serve every second of a span between changes. Where the
// data cannot be read with certainty, each instant is asked about on its own.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

using calendar::SecondsPerDay;

// The day of a change in a TZ rule: "Jn" (n in [1, 365], February 29 never counted), "n" (n
// in [0, 365], counted from 0) or "Mm.w.d" (weekday d of week w of month m, w 5 the last),
// and the local time of the change.
struct ChangeRule {
  enum class Form { Julian, ZeroBased, MonthWeekDay } Kind = Form::Julian;
  int Day = 0;  // n, or the weekday d (0 Sunday)
  int Month = 0;
  int Week = 0;
  std::int64_t Seconds = 2 * 3600;  // may lie before or after the day: [-167 h, 167 h]
};

// A TZ string's standard time and, with daylight saving, the two changes of each year.
struct Rules {
  std::int64_t StandardOffset = 0;  // seconds east of UTC
  bool HasDaylight = false;
  std::int64_t DaylightOffset = 0;
  ChangeRule Start;  // to daylight saving time, at standard time
  ChangeRule End;    // back, at daylight saving time
};

// Reads a TZ string as the C library does, strictly: anything unusual gives nothing, and the
// zone is then asked about instant by instant.
class TzParser {
 public:
  explicit TzParser(std::string_view text) : Text(text) {}

  std::optional<Rules> Parse() {
    Rules rules;
    if (!Name() || !Offset(rules.StandardOffset, 24)) return std::nullopt;
    if (AtEnd()) return rules;
    if (!Name()) return std::nullopt;
    rules.HasDaylight = true;
    rules.DaylightOffset = rules.StandardOffset + 3600;
    if (!AtEnd() && Peek() != ',' && !Offset(rules.DaylightOffset, 24)) return std::nullopt;
    // Without rules the C library takes them from elsewhere (a "posixrules" file).
    if (!Take(',') || !Rule(rules.Start) || !Take(',') || !Rule(rules.End) || !AtEnd()) {
      return std::nullopt;
    }
    return rules;
  }

 private:
  bool AtEnd() const { return Pos == Text.size(); }
  char Peek() const { return AtEnd() ? '\0' : Text[Pos]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++Pos;
    return true;
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // Three letters or more, or <...> with letters, digits, '+' and '-'.
  bool Name() {
    std::size_t length = 0;
    if (Take('<')) {
      while (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '+' || Peek() == '-') {
        ++Pos;
        ++length;
      }
      return Take('>') && length >= 3;
    }
    while (IsAlpha(Peek())) {
      ++Pos;
      ++length;
    }
    return length >= 3;
  }

  // One to three digits, at most `limit`.
  bool Number(int& value, int limit) {
    if (!IsDigit(Peek())) return false;
    value = 0;
    for (int count = 0; IsDigit(Peek()); ++count) {
      if (count == 3) return false;
      value = value * 10 + (Text[Pos++] - '0');
    }
    return value <= limit;
  }

  // [+-]hh[:mm[:ss]] in seconds, hours at most `maxHours`.
  bool Clock(std::int64_t& seconds, int maxHours) {
    const bool negative = Peek() == '-';
    if (Peek() == '+' || Peek() == '-') ++Pos;
    int hours = 0, minutes = 0, secs = 0;
    if (!Number(hours, maxHours)) return false;
    if (Take(':')) {
      if (!Number(minutes, 59)) return false;
      if (Take(':') && !Number(secs, 59)) return false;
    }
    seconds = (negative ? -1 : 1) * (std::int64_t{hours} * 3600 + minutes * 60 + secs);
    return true;
  }

  // A TZ offset is west of UTC; the result is east.
  bool Offset(std::int64_t& east, int maxHours) {
    std::int64_t west = 0;
    if (!Clock(west, maxHours)) return false;
    east = -west;
    return true;
  }

  bool Rule(ChangeRule& rule) {
    if (Take('M')) {
      rule.Kind = ChangeRule::Form::MonthWeekDay;
      if (!Number(rule.Month, 12) || rule.Month < 1 || !Take('.') || !Number(rule.Week, 5) ||
          rule.Week < 1 || !Take('.') || !Number(rule.Day, 6)) {
        return false;
      }
    } else {
      rule.Kind = Take('J') ? ChangeRule::Form::Julian : ChangeRule::Form::ZeroBased;
      if (!Number(rule.Day, 365)) return false;
      if (rule.Kind == ChangeRule::Form::Julian && rule.Day == 0) return false;
    }
    return !Take('/') || Clock(rule.Seconds, 167);
  }

  std::string_view Text;
  std::size_t Pos = 0;
};

bool IsLeapYear(std::int64_t year) {
  return calendar::DaysFromCivil(year, 3, 1) - calendar::DaysFromCivil(year, 2, 28) == 2;
}

// The instant of a change in `year`, where the local time before it is `offsetEast`.
std::int64_t ChangeInstant(const ChangeRule& rule, std::int64_t year, std::int64_t offsetEast) {
  const std::int64_t newYear = calendar::DaysFromCivil(year, 1, 1);
  std::int64_t day = 0;
  switch (rule.Kind) {
    case ChangeRule::Form::Julian:
      day = newYear + rule.Day - 1 + (rule.Day >= 60 && IsLeapYear(year) ? 1 : 0);
      break;
    case ChangeRule::Form::ZeroBased:
      day = newYear + rule.Day;
      break;
    case ChangeRule::Form::MonthWeekDay:
      day = calendar::NthWeekday(year, rule.Month, rule.Week, rule.Day);
      break;
  }
  return day * SecondsPerDay + rule.Seconds - offsetEast;
}

// A zone file's transitions (the 64-bit ones where the file has them) and the TZ string at its
// end, which rules the time after the last transition.
struct ZoneFile {
  std::vector<std::int64_t> Transitions;
  std::string Footer;
};

#if defined(__GLIBC__)
// A zone file's bytes; nothing where it cannot be read or is implausibly large.
std::optional<std::string> ReadWhole(const std::string& path) {
  constexpr std::size_t MostBytes = std::size_t{1} << 24;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0 && bytes.size() <= MostBytes) {
    if (got < 0 && errno != EINTR) break;
    if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (got != 0) return std::nullopt;
  return bytes;
}

std::uint64_t BigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::optional<ZoneFile> ParseZoneFile(std::string_view bytes) {
  constexpr std::size_t HeaderBytes = 44;
  // The counts of UT/local indicators, standard/wall indicators, leap seconds, transitions,
  // local time types and abbreviation bytes; the block after a header, with times of `timeBytes`.
  struct Header {
    std::uint64_t IsUt, IsStd, Leap, Time, Type, Chars;
  };
  auto header = [&](std::size_t at) -> std::optional<Header> {
    if (bytes.size() < at + HeaderBytes || bytes.substr(at, 4) != "TZif") return std::nullopt;
    return Header{BigEndian(bytes, at + 20, 4), BigEndian(bytes, at + 24, 4),
                  BigEndian(bytes, at + 28, 4), BigEndian(bytes, at + 32, 4),
                  BigEndian(bytes, at + 36, 4), BigEndian(bytes, at + 40, 4)};
  };
  auto blockBytes = [](const Header& h, std::uint64_t timeBytes) {
    return h.Time * timeBytes + h.Time + h.Type * 6 + h.Chars + h.Leap * (timeBytes + 4) + h.IsStd +
           h.IsUt;
  };
  const std::optional<Header> first = header(0);
  if (!first) return std::nullopt;
  const std::uint64_t firstEnd = HeaderBytes + blockBytes(*first, 4);
  if (firstEnd > bytes.size()) return std::nullopt;
  ZoneFile zone;
  if (bytes[4] == '\0') {  // version 1: 32-bit times, no TZ string
    for (std::uint64_t i = 0; i < first->Time; ++i) {
      const auto time = static_cast<std::uint32_t>(BigEndian(bytes, HeaderBytes + 4 * i, 4));
      zone.Transitions.push_back(static_cast<std::int32_t>(time));
    }
    return zone;
  }
  const std::optional<Header> second = header(firstEnd);
  if (!second) return std::nullopt;
  const std::uint64_t secondEnd = firstEnd + HeaderBytes + blockBytes(*second, 8);
  if (secondEnd >= bytes.size() || bytes[secondEnd] != '\n') return std::nullopt;
  for (std::uint64_t i = 0; i < second->Time; ++i) {
    zone.Transitions.push_back(
        static_cast<std::int64_t>(BigEndian(bytes, firstEnd + HeaderBytes + 8 * i, 8)));
  }
  const std::size_t footerEnd = bytes.find('\n', secondEnd + 1);
  if (footerEnd == std::string_view::npos) return std::nullopt;
  zone.Footer = bytes.substr(secondEnd + 1, footerEnd - secondEnd - 1);
  return zone;
}
#endif

// What the local zone's offsets can do after the last transition of its file (or always,
// without a file).
enum class Tail { Steady, Rules, Unknown };

std::optional<std::int32_t> Localtime(std::int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

// Offsets within this many seconds of a change the zone data names are asked about instant by
// instant, so that nothing depends on this file placing a change to the second.
constexpr std::int64_t Margin = SecondsPerDay;
// Spans stay within the years the C library can convert.
constexpr std::int64_t Reach = std::int64_t{1} << 55;

}  // namespace

struct LocalZone::Data {
  std::vector<std::int64_t> Changes;  // the zone file's transitions, sorted
  Tail After = Tail::Unknown;         // from the last transition on
  Rules TailRules;
};

LocalZone::LocalZone() : Zone(new Data) {
  // The C library reads TZ again only when asked to.
  tzset();
#if defined(__GLIBC__)
  // Where the GNU C library finds its zone: TZ empty means UTC (a file of that name), a
  // leading ':' is dropped, no TZ means /etc/localtime; a relative name lies under TZDIR or
  // /usr/share/zoneinfo. Failing a file, TZ is read as rules, and failing those it is UTC.
  constexpr const char* DefaultZone = "/etc/localtime";
  const char* tz = getenv("TZ");
  if (tz != nullptr && *tz == '\0') tz = "Universal";
  if (tz != nullptr && *tz == ':') ++tz;
  std::string path = tz == nullptr || *tz == '\0' ? DefaultZone : tz;
  if (path[0] != '/') {
    const char* directory = getenv("TZDIR");
    path = std::string(directory != nullptr && *directory != '\0' ? directory
                                                                  : "/usr/share/zoneinfo") +
           "/" + path;
  }
  std::optional<Rules> rules;
  if (const auto bytes = ReadWhole(path)) {
    const std::optional<ZoneFile> file = ParseZoneFile(*bytes);
    if (!file) return;  // not a zone file the way this reads it: asked instant by instant
    Zone->Changes = file->Transitions;
    if (file->Footer.empty()) {
      Zone->After = Tail::Steady;
      return;
    }
    rules = TzParser(file->Footer).Parse();
  } else if (tz == nullptr || *tz == '\0' || std::strcmp(tz, DefaultZone) == 0) {
    Zone->After = Tail::Steady;  // UTC
    return;
  } else {
    rules = TzParser(tz).Parse();
  }
  if (!rules) return;
  Zone->After = rules->HasDaylight ? Tail::Rules : Tail::Steady;
  Zone->TailRules = *rules;
#endif
}

LocalZone::~LocalZone() = default;

calendar::OffsetSpan LocalZone::At(std::int64_t unixSeconds) const {
  const std::optional<std::int32_t> offset = Localtime(unixSeconds);
  const calendar::OffsetSpan alone{offset, unixSeconds, unixSeconds};
  const std::vector<std::int64_t>& changes = Zone->Changes;
  const bool inTail = changes.empty() || unixSeconds >= changes.back();
  if (!offset || unixSeconds < -Reach || unixSeconds > Reach ||
      (inTail && Zone->After == Tail::Unknown)) {
    return alone;
  }
  // Before the last transition the span ends a margin before the next one anyway.
  calendar::OffsetSpan span = calendar::QuietSpan(
      offset, unixSeconds, changes.data(), changes.data() + changes.size(), Margin, -Reach, Reach);
  if (inTail && Zone->After == Tail::Rules) {
    // The C library works out the year's two changes for the UTC year of the instant.
    const std::int64_t year =
        calendar::CivilFromDays(calendar::FloorDiv(unixSeconds, SecondsPerDay)).Year;
    const Rules& rules = Zone->TailRules;
    std::array<std::int64_t, 4> yearChanges = {
        calendar::DaysFromCivil(year, 1, 1) * SecondsPerDay,
        ChangeInstant(rules.Start, year, rules.StandardOffset),
        ChangeInstant(rules.End, year, rules.DaylightOffset),
        calendar::DaysFromCivil(year + 1, 1, 1) * SecondsPerDay};
    std::sort(yearChanges.begin(), yearChanges.end());
    span =
        calendar::QuietSpan(offset, unixSeconds, yearChanges.data(),
                            yearChanges.data() + yearChanges.size(), Margin, span.First, span.Last);
  }
  if (span.First == span.Last) return alone;
  // Where the C library read other data than this file did, the ends would likely tell.
  if (Localtime(span.First) != offset || Localtime(span.Last) != offset) return alone;
  return span;
}

}  // namespace platform
