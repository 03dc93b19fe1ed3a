// The local zone on POSIX systems: the C library's offsets, and spans of seconds over which one
// offset holds.
//
// Every offset is the C library's own answer (localtime_r) for the instant asked about. What
// this file adds is a span around that instant, and a span promises one thing: localtime_r gives
// the same offset for every second in it. Spans come only from zone data read exactly as the GNU
// C library reads it: the zone file that TZ names (its transitions, and after the last one the TZ
// rules of its footer), or the rules TZ spells out. Wherever the data is anything else (a file
// the C library refuses or reads otherwise, rules this code does not parse strictly, transitions
// out of order, another C library), the zone is asked instant by instant, so that each offset is
// the C library's answer for that instant alone, whatever order the instants come in.
//
// The margin: spans end a day short of every change the data names (a transition, a rule's
// change, a UTC new year, for which the C library works out each year's changes), so nothing
// rests on this file placing a change to the second. The ends: the C library read its data when
// tzset ran and this file reads it again afterwards; had the file been replaced in between, the
// span's two ends, which are asked too, would likely show an offset other than the instant's,
// and the instant is then served alone.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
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
#include "platform/spans.h"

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

// Where the C library's offsets can change: at the zone file's transitions (strictly
// ascending) and, from the last of them on (everywhere, without a file), at the changes of TZ
// rules with daylight saving where the zone has such rules.
struct ZoneData {
  std::vector<std::int64_t> Transitions;
  std::optional<Rules> TailRules;
};

#if defined(__GLIBC__) && !defined(LOGCONV_NO_ZONE_DATA)
// A zone file as opened: Missing where it cannot be opened at all, as the C library finds too
// (it then reads TZ as rules); otherwise its bytes, or nothing where it opens but is not read
// whole (not a regular file, implausibly large, a failed read).
struct ZoneFileBytes {
  bool Missing = false;
  std::optional<std::string> Bytes;
};

ZoneFileBytes ReadZoneFile(const std::string& path) {
  constexpr off_t MostBytes = off_t{1} << 24;
  // Not blocking: a FIFO is refused below rather than waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // The C library's own open fails alike on these; other failures may be this process's alone.
    const int error = errno;
    return {error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP ||
                error == ENAMETOOLONG,
            std::nullopt};
  }
  ZoneFileBytes file;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MostBytes) {
    // The C library sizes the footer by the file's size: a file that is not that size as read
    // is left alone.
    const auto size = static_cast<std::size_t>(status.st_size);
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0 && bytes.size() <= size) {
      if (got < 0 && errno != EINTR) break;
      if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (got == 0 && bytes.size() == size) file.Bytes = bytes;
  }
  close(fd);
  return file;
}

std::uint64_t BigEndian(std::string_view bytes, std::uint64_t at, std::uint64_t size) {
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < size; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A zone file's data as the C library reads it, or nothing where it refuses the file or reads
// it in a way this does not follow to the byte.
std::optional<ZoneData> ParseZoneFile(std::string_view bytes) {
  constexpr std::uint64_t HeaderBytes = 44;
  // The counts of UT/local indicators, standard/wall indicators, leap seconds, transitions,
  // local time types and abbreviation bytes.
  struct Header {
    std::uint64_t IsUt, IsStd, Leap, Time, Type, Chars;
  };
  auto header = [&](std::uint64_t at) -> std::optional<Header> {
    if (bytes.size() < at + HeaderBytes || bytes.substr(at, 4) != "TZif") return std::nullopt;
    const Header h{BigEndian(bytes, at + 20, 4), BigEndian(bytes, at + 24, 4),
                   BigEndian(bytes, at + 28, 4), BigEndian(bytes, at + 32, 4),
                   BigEndian(bytes, at + 36, 4), BigEndian(bytes, at + 40, 4)};
    // The C library refuses more indicators than types in either header.
    if (h.IsStd > h.Type || h.IsUt > h.Type) return std::nullopt;
    return h;
  };
  // The data after a header, with times of `timeBytes`.
  auto dataBytes = [](const Header& h, std::uint64_t timeBytes) {
    return h.Time * timeBytes + h.Time + h.Type * 6 + h.Chars + h.Leap * (timeBytes + 4) + h.IsStd +
           h.IsUt;
  };
  const std::optional<Header> first = header(0);
  if (!first) return std::nullopt;
  // Version 1 has 32-bit times and no footer; later versions repeat the data with 64-bit times
  // after a second header, and the C library reads only that copy.
  const bool version1 = bytes[4] == '\0';
  const std::optional<Header> counts =
      version1 ? first : header(HeaderBytes + dataBytes(*first, 4));
  if (!counts) return std::nullopt;
  const std::uint64_t timeBytes = version1 ? 4 : 8;
  const std::uint64_t at = version1 ? HeaderBytes : 2 * HeaderBytes + dataBytes(*first, 4);
  const std::uint64_t end = at + dataBytes(*counts, timeBytes);
  // Without types the C library reads an offset from beyond its data; this does not guess it.
  if (end > bytes.size() || counts->Type == 0) return std::nullopt;

  ZoneData zone;
  const std::uint64_t indexesAt = at + counts->Time * timeBytes;
  for (std::uint64_t i = 0; i < counts->Time; ++i) {
    const std::uint64_t raw = BigEndian(bytes, at + i * timeBytes, timeBytes);
    const std::int64_t time =
        version1 ? std::int64_t{static_cast<std::int32_t>(raw)} : static_cast<std::int64_t>(raw);
    // The C library refuses a type index past the types; it searches the transitions as
    // sorted, which only ascending ones are.
    if (static_cast<unsigned char>(bytes[indexesAt + i]) >= counts->Type) return std::nullopt;
    if (!zone.Transitions.empty() && time <= zone.Transitions.back()) return std::nullopt;
    zone.Transitions.push_back(time);
  }
  // Each type: a 4-byte offset, the daylight-saving flag and the abbreviation's index. The C
  // library refuses a flag above 1 and an index past the abbreviation bytes (one at their end
  // passes).
  const std::uint64_t typesAt = indexesAt + counts->Time;
  for (std::uint64_t i = 0; i < counts->Type; ++i) {
    const auto isDst = static_cast<unsigned char>(bytes[typesAt + 6 * i + 4]);
    const auto abbreviation = static_cast<unsigned char>(bytes[typesAt + 6 * i + 5]);
    if (isDst > 1 || abbreviation > counts->Chars) return std::nullopt;
  }
  if (version1) return zone;  // whatever follows the data is never read

  // The footer: the C library takes every byte from the line feed after the data to the end
  // of the file, less the last one, as TZ rules (up to a NUL). Only the usual one line, between
  // two line feeds, is read here.
  const std::string_view rest = bytes.substr(end);
  if (rest.size() < 2 || rest.front() != '\n' || rest.back() != '\n') return std::nullopt;
  const std::string_view footer = rest.substr(1, rest.size() - 2);
  if (footer.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<Rules> rules;
  if (!footer.empty()) {
    // Rules the C library reads otherwise, such as a daylight name without rules (it then
    // replaces the whole zone with its "posixrules" data at its first question after the last
    // transition), leave every instant to be asked.
    rules = TzParser(footer).Parse();
    if (!rules) return std::nullopt;
  }
  // Without transitions the C library gives the first standard time's offset at every instant
  // and never reads the footer.
  if (rules && rules->HasDaylight && !zone.Transitions.empty()) zone.TailRules = rules;
  return zone;
}

// The zone data that the C library reads for the TZ it has now, or nothing where it cannot be
// read with certainty. Where the GNU C library finds its zone: TZ empty means the file
// "Universal"; a leading ':' is dropped, and nothing after it means UTC; no TZ means
// /etc/localtime; a relative name lies under TZDIR or /usr/share/zoneinfo. Where there is no
// such file, TZ is read as rules, and the default file's absence means UTC.
std::optional<ZoneData> ReadZoneData() {
  constexpr const char* DefaultZone = "/etc/localtime";
  const char* tz = getenv("TZ");
  if (tz != nullptr && *tz == '\0') tz = "Universal";
  if (tz != nullptr && *tz == ':') ++tz;
  if (tz != nullptr && *tz == '\0') return ZoneData{};
  std::string path = tz == nullptr ? DefaultZone : tz;
  if (path[0] != '/') {
    const char* directory = getenv("TZDIR");
    path = std::string(directory != nullptr && *directory != '\0' ? directory
                                                                  : "/usr/share/zoneinfo") +
           "/" + path;
  }
  const ZoneFileBytes file = ReadZoneFile(path);
  if (file.Bytes) return ParseZoneFile(*file.Bytes);
  if (!file.Missing) return std::nullopt;
  if (tz == nullptr || std::strcmp(tz, DefaultZone) == 0) return ZoneData{};
  const std::optional<Rules> rules = TzParser(tz).Parse();
  if (!rules) return std::nullopt;
  ZoneData zone;
  if (rules->HasDaylight) zone.TailRules = rules;
  return zone;
}
#endif

std::optional<std::int32_t> Localtime(std::int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

// Spans end this far from every change the zone data names (see the top of this file).
constexpr std::int64_t Margin = SecondsPerDay;
// Spans stay within the years the C library can convert.
constexpr std::int64_t Reach = std::int64_t{1} << 55;

}  // namespace

struct LocalZone::Data {
  bool Spans = false;  // false: every instant is asked on its own
  ZoneData Changes;
};

LocalZone::LocalZone() : Zone(new Data) {
  // The C library reads TZ again only when asked to.
  tzset();
#if defined(__GLIBC__) && !defined(LOGCONV_NO_ZONE_DATA)
  if (std::optional<ZoneData> data = ReadZoneData()) {
    Zone->Spans = true;
    Zone->Changes = std::move(*data);
  }
#endif
}

LocalZone::~LocalZone() = default;

std::optional<std::int32_t> LocalZone::OffsetWithoutFreeStore(std::int64_t unixSeconds) {
  // The offset of At() is the C library's own answer; the C library reads its zone with
  // malloc, not the free store.
  tzset();
  return Localtime(unixSeconds);
}

calendar::OffsetSpan LocalZone::At(std::int64_t unixSeconds) const {
  const std::optional<std::int32_t> offset = Localtime(unixSeconds);
  const calendar::OffsetSpan alone{offset, unixSeconds, unixSeconds};
  if (!Zone->Spans || !offset || unixSeconds < -Reach || unixSeconds > Reach) return alone;
  const std::vector<std::int64_t>& transitions = Zone->Changes.Transitions;
  // Before the last transition the span ends a margin before the next one anyway.
  calendar::OffsetSpan span =
      QuietSpan(offset, unixSeconds, transitions.data(), transitions.data() + transitions.size(),
                Margin, -Reach, Reach);
  const std::optional<Rules>& rules = Zone->Changes.TailRules;
  if (rules && (transitions.empty() || unixSeconds >= transitions.back())) {
    // The C library works out the year's two changes for the UTC year of the instant.
    const std::int64_t year =
        calendar::CivilFromDays(calendar::FloorDiv(unixSeconds, SecondsPerDay)).Year;
    std::array<std::int64_t, 4> yearChanges = {
        calendar::DaysFromCivil(year, 1, 1) * SecondsPerDay,
        ChangeInstant(rules->Start, year, rules->StandardOffset),
        ChangeInstant(rules->End, year, rules->DaylightOffset),
        calendar::DaysFromCivil(year + 1, 1, 1) * SecondsPerDay};
    std::sort(yearChanges.begin(), yearChanges.end());
    span = QuietSpan(offset, unixSeconds, yearChanges.data(),
                     yearChanges.data() + yearChanges.size(), Margin, span.First, span.Last);
  }
  if (span.First == span.Last) return alone;
  if (Localtime(span.First) != offset || Localtime(span.Last) != offset) return alone;
  return span;
}

}  // namespace platform
