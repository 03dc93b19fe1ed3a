// Tests of the POSIX local zone against the C library's own localtime_r: the offset of every
// instant, the spans that one answer serves, and timestamps rendered through it, for zone
// files and for TZ rules of odd shapes; and crafted zone files through the built logconv.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar.h"
#include "output/timestamp.h"
#include "platform/platform.h"
#include "tests/test_files.h"

namespace {

std::optional<std::int32_t> Localtime(std::int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

// The rendering of `unixSeconds` as the C library's broken-down local time gives it.
std::string Expected(std::int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return "<none>";
  char text[64];
  const int length =
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(text, static_cast<std::size_t>(length)) + "Z";
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return std::string(text, static_cast<std::size_t>(length)) + zone;
}

std::int64_t NewYear(std::int64_t year) { return calendar::DaysFromCivil(year, 1, 1) * 86400; }

// The instants of `year` at which the C library's offset changes: minute by minute, then to
// the second.
std::vector<std::int64_t> ChangesIn(std::int64_t year) {
  std::vector<std::int64_t> changes;
  std::int64_t before = NewYear(year) - 60;
  std::optional<std::int32_t> offset = Localtime(before);
  for (std::int64_t t = NewYear(year); t < NewYear(year + 1); before = t, t += 60) {
    const std::optional<std::int32_t> now = Localtime(t);
    for (std::int64_t s = before + 1; now != offset && s <= t; ++s) {
      if (Localtime(s) != offset) {
        changes.push_back(s);
        offset = Localtime(s);
      }
    }
  }
  return changes;
}

struct Zone {
  const char* Tz;  // nullptr: TZ unset
  std::vector<std::int64_t> Years;
};

const Zone Zones[] = {
    // Zone files: the transitions they list, and the rules after the last one.
    {"Europe/Berlin", {1996, 2026, 2040}},
    {":America/New_York", {2006, 2007, 1974}},
    {"Africa/Freetown", {1940}},      // changes 95.7 hours apart
    {"Australia/Lord_Howe", {2026}},  // half an hour of daylight saving
    {"Pacific/Chatham", {2026}},      // +12:45 and +13:45
    {"America/St_Johns", {2026}},
    {"Asia/Kolkata", {1942, 2026}},
    {"EST5EDT", {2026}},
    {"UTC", {2026}},
    {"", {2026}},
    {":", {2026}},  // UTC, without any file
    {nullptr, {2026}},
    {"Nowhere/Bogus", {2026}},
    // TZ rules of odd shapes.
    {"AAA0BBB,J1/1,J1/23", {1970, 2025}},                       // two changes in one day
    {"AAA0BBB,M3.5.0/0:00:01,M10.5.0/23:59:59", {1970, 2026}},  // a second from midnight
    {"AAA-1BBB,J180/0,J181/0", {1970, 2026}},                   // a one-day summer
    {"AAA0BBB,J1/1,J1/1:00:01", {1970, 2026}},                  // back after a second
    {"<-0330>3:30<-0230>,M3.2.0,M11.1.0", {1970, 2026}},        // quarter hours
    {"<+0545>-5:45<+0645>,M3.5.0/2:15,M10.5.0/3:45", {1970, 2026}},
    {"AAA3BBB,M3.2.0/-1,M11.1.0/26", {1970, 2026}},  // times before and after the day
    {"AAA0BBB,J1/-167,J365/167", {1970, 2026}},      // a week before and after
    {"AAA-1BBB,0/0,365/25", {1972, 2024}},           // counted from 0, leap years
    {"AAA0BBB,J60/0,J61/0", {1972, 2024}},           // March 1, also in leap years
    {"AAA-10BBB,M10.1.0,M4.1.0/3", {1970, 2026}},    // summer across the new year
    {"EST5EDT,M3.2.0,M11.1.0", {2026}},
    {"XXX-14", {2026}},
    {"XXX-14YYY", {2026}},  // no rules: taken from elsewhere
};

void PrintTo(const Zone& zone, std::ostream* out) {
  *out << (zone.Tz == nullptr ? "TZ unset" : "TZ=" + std::string(zone.Tz));
}

// Sets TZ (or unsets it, for nullptr) for its lifetime, and has the C library read it.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    const char* old = getenv("TZ");
    HadTz = old != nullptr;
    if (HadTz) OldTz = old;
    if (tz == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", tz, 1);
    }
    tzset();
  }
  ~ScopedTz() {
    if (HadTz) {
      setenv("TZ", OldTz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  bool HadTz = false;
  std::string OldTz;
};

class LocalZoneTest : public ::testing::TestWithParam<Zone> {
 protected:
  ScopedTz Tz{GetParam().Tz};
};

TEST_P(LocalZoneTest, AnswersAsTheCLibrary) {
  const platform::LocalZone zone;
  std::vector<std::int64_t> changes;
  for (const std::int64_t year : GetParam().Years) {
    const std::vector<std::int64_t> found = ChangesIn(year);
    changes.insert(changes.end(), found.begin(), found.end());
  }
  // No span may hold a change, and its ends have the offset of the instant asked about. The
  // offset asked for without a LocalZone (for the out-of-memory line) is the same.
  auto checkSpan = [&](std::int64_t t) {
    const calendar::OffsetSpan span = zone.At(t);
    ASSERT_EQ(span.Offset, Localtime(t)) << t;
    ASSERT_EQ(platform::LocalZone::OffsetWithoutFreeStore(t), span.Offset) << t;
    ASSERT_LE(span.First, t);
    ASSERT_GE(span.Last, t);
    if (span.First == span.Last) return;
    ASSERT_EQ(Localtime(span.First), span.Offset) << t;
    ASSERT_EQ(Localtime(span.Last), span.Offset) << t;
    for (const std::int64_t change : changes) {
      ASSERT_FALSE(change > span.First && change <= span.Last)
          << "the span [" << span.First << ", " << span.Last << "] of " << t
          << " holds the change at " << change;
    }
  };
  for (const std::int64_t change : changes) {
    for (std::int64_t t = change - 90; t <= change + 90; ++t) checkSpan(t);
  }
  std::mt19937_64 random(7);
  for (const std::int64_t year : GetParam().Years) {
    for (int i = 0; i < 2000; ++i) {
      checkSpan(NewYear(year) + static_cast<std::int64_t>(random() % (366 * 86400)));
    }
  }
}

TEST_P(LocalZoneTest, RendersAsTheCLibraryAroundEachChange) {
  const platform::LocalZone zone;
  output::TimestampRenderer renderer(
      [&zone](std::int64_t unixSeconds) { return zone.At(unixSeconds); });
  for (const std::int64_t year : GetParam().Years) {
    for (const std::int64_t change : ChangesIn(year)) {
      // Every whole second a float holds within two days of the change: all of them in 1970,
      // one in 128 now.
      float t = static_cast<float>(change - 2 * 86400);
      const float end = static_cast<float>(change + 2 * 86400);
      for (; t <= end; t = std::max(std::nextafter(t, INFINITY), std::floor(t) + 1)) {
        const auto seconds = static_cast<std::int64_t>(t);
        ASSERT_EQ(renderer.Render(t), Expected(seconds)) << seconds;
      }
    }
    // And days without a change, which the renderer remembers.
    for (std::int64_t t = NewYear(year); t < NewYear(year + 1); t += 86400 / 3 + 7) {
      const float stored = static_cast<float>(t);
      ASSERT_EQ(renderer.Render(stored), Expected(static_cast<std::int64_t>(stored)));
    }
  }
}

std::string ZoneName(const ::testing::TestParamInfo<Zone>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char c : std::string(info.param.Tz == nullptr ? "unset" : info.param.Tz)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalZoneTest, ::testing::ValuesIn(Zones), ZoneName);

// Where the zone data is read, one answer serves a whole season of a real zone; where it is not
// (LOGCONV_ZONE_DATA=OFF, or a C library other than GNU's), every instant is its own span.
TEST(LocalZone, SpansComeFromTheZoneDataAlone) {
  const ScopedTz tz("Europe/Berlin");
  const platform::LocalZone zone;
  const std::int64_t july = calendar::DaysFromCivil(2026, 7, 1) * 86400;
  const calendar::OffsetSpan span = zone.At(july);
  EXPECT_EQ(span.Offset, 7200);
#if defined(__GLIBC__) && !defined(LOGCONV_NO_ZONE_DATA)
  EXPECT_LE(span.First, calendar::DaysFromCivil(2026, 4, 1) * 86400);
  EXPECT_GE(span.Last, calendar::DaysFromCivil(2026, 10, 20) * 86400);
#else
  EXPECT_EQ(span.First, july);
  EXPECT_EQ(span.Last, july);
#endif
}

// A timestamp is POSIX time, also where the zone data counts leap seconds: the offset is the
// zone's, the date and time are not moved (the C library's own broken-down time says 22:12:53).
TEST(LocalZone, LeapSecondZonesKeepPosixTime) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/right/UTC")) {
    GTEST_SKIP() << "no leap-second zones here";
  }
  for (const auto& [tz, text] : {std::pair{"right/UTC", "2023-11-14T22:13:20Z"},
                                 std::pair{"right/Europe/Berlin", "2023-11-14T23:13:20+01:00"}}) {
    SCOPED_TRACE(tz);
    const ScopedTz scoped(tz);
    const platform::LocalZone zone;
    output::TimestampRenderer renderer(
        [&zone](std::int64_t unixSeconds) { return zone.At(unixSeconds); });
    EXPECT_EQ(renderer.Render(1700000000.0f), text);
  }
}

#if defined(LOGCONV_BINARY)
// ---- crafted zone files, through the built logconv ----

namespace fs = std::filesystem;

// A zone file from tests/data/zones placed in a TZDIR under the name TZ gives, and instants
// whose order changed what logconv wrote before it asked the C library about each instant on
// its own wherever the file was anything but plain.
struct CraftedZone {
  const char* Label;
  const char* File;
  const char* Tz;
  std::vector<std::int64_t> Instants;
  bool PosixRules = false;   // also the crafted "posixrules" file in the TZDIR
  std::uintmax_t PadTo = 0;  // bytes the file is padded to with zeros, if more than it has
};

constexpr std::int64_t At(std::int64_t year, int month, int day, int hour) {
  return calendar::DaysFromCivil(year, month, day) * 86400 + hour * 3600;
}

// The name most files get: rules the C library reads where it refuses the file.
constexpr const char* UsRules = "EST5EDT,M3.2.0,M11.1.0";
// Where the C library read those rules, November first gave July the November offset.
const std::vector<std::int64_t> NovemberThenJuly = {At(2024, 11, 3, 12), At(2024, 7, 1, 12)};

const CraftedZone CraftedZones[] = {
    // Plain files, whose data logconv reads.
    {"valid",
     "valid.tzif",
     UsRules,
     {At(1999, 6, 1, 12), At(2024, 3, 30, 22), At(2024, 7, 1, 12), At(2024, 10, 26, 22)}},
    {"no transitions", "no_transitions.tzif", UsRules, NovemberThenJuly},
    {"version 1", "version1.tzif", "AAA3", {At(2024, 1, 1, 18), At(2024, 8, 15, 12)}},
    // Files the C library refuses.
    {"isdst 2", "isdst_2.tzif", UsRules, NovemberThenJuly},
    {"type index past the types", "type_index_past_types.tzif", UsRules, NovemberThenJuly},
    {"abbreviation past the bytes", "abbreviation_past_chars.tzif", UsRules, NovemberThenJuly},
    {"isstd above the types", "isstd_above_types.tzif", UsRules, NovemberThenJuly},
    {"isut above the types", "isut_above_types.tzif", UsRules, NovemberThenJuly},
    {"no types", "no_types.tzif", UsRules, NovemberThenJuly},
    // A valid file too large to be read whole here, named like a rule string: the C library
    // reads the file, not the rule.
    {"17 MiB",
     "version1.tzif",
     "AAA3",
     {At(2024, 1, 1, 18), At(2024, 8, 15, 12)},
     false,
     std::uintmax_t{17} << 20},
    // A blank line after the footer's: the C library's rules then give -05 in the first five
    // hours of each UTC year and 0 in the rest.
    {"bytes after the footer line",
     "footer_then_blank_line.tzif",
     UsRules,
     {At(2025, 1, 1, 12), At(2024, 1, 1, 3)}},
    // A daylight name without rules: the C library's first question after the last
    // transition (logconv's own, for its first line) swaps in the posixrules data for every
    // instant.
    {"daylight without rules",
     "footer_daylight_without_rules.tzif",
     UsRules,
     {At(1998, 10, 27, 22), At(1998, 7, 16, 12)},
     true},
    {"transitions out of order",
     "transitions_out_of_order.tzif",
     "X",
     {At(2029, 12, 31, 6), At(2015, 7, 1, 12)}},
};

void PrintTo(const CraftedZone& zone, std::ostream* out) { *out << zone.Label; }

std::string CraftedZoneName(const ::testing::TestParamInfo<CraftedZone>& info) {
  std::string name;
  for (const char c : std::string(info.param.Label)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

class CraftedZoneTest : public ::testing::TestWithParam<CraftedZone> {
 protected:
  void SetUp() override {
    Root = MakeTempDirectory("logconv-zone-");
    ASSERT_FALSE(Root.empty());
    fs::create_directory(Root / "zones");
    const fs::path fixtures = LOGCONV_ZONE_FIXTURES;
    const fs::path file = Root / "zones" / GetParam().Tz;
    fs::copy_file(fixtures / GetParam().File, file);
    if (GetParam().PadTo > fs::file_size(file)) fs::resize_file(file, GetParam().PadTo);
    if (GetParam().PosixRules) {
      fs::copy_file(fixtures / "posixrules.tzif", Root / "zones" / "posixrules");
    }
  }

  void TearDown() override {
    std::error_code ignored;
    if (!Root.empty()) fs::remove_all(Root, ignored);
  }

  // `TZDIR=zones TZ=... program arguments`, standard output to out.txt, which is returned.
  std::string Run(const std::string& program, const std::string& arguments) {
    const std::string command = "TZDIR=" + Quote((Root / "zones").string()) +
                                " TZ=" + Quote(GetParam().Tz) + " " + Quote(program) + " " +
                                arguments + " >" + Quote((Root / "out.txt").string()) + " 2>" +
                                Quote((Root / "err.txt").string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadBytes(Root / "err.txt");
    return ReadBytes(Root / "out.txt");
  }

  // logconv's timestamp for each instant, given in this order.
  std::vector<std::string> Logconv(const std::vector<std::int64_t>& instants) {
    std::string json;
    for (const std::int64_t t : instants) {
      json += (json.empty() ? "[{\"Timestamp\":" : ",{\"Timestamp\":") + std::to_string(t) + "}";
    }
    std::ofstream(Root / "in.json", std::ios::binary) << json << "]";
    Run(LOGCONV_BINARY,
        Quote((Root / "in.json").string()) + " " + Quote((Root / "out.csv").string()));
    std::vector<std::string> texts;
    std::istringstream records(ReadBytes(Root / "out.csv"));
    for (std::string record; std::getline(records, record);) {
      texts.push_back(record.substr(0, record.find(';')));
    }
    return texts;
  }

  // The C library's answer for `unixSeconds` in a fresh process, after it was asked about the
  // current time as logconv's first line asks it.
  std::string Fresh(std::int64_t unixSeconds) {
    return Run(LOGCONV_ZONE_TESTS, "--localtime " + std::to_string(unixSeconds));
  }

  fs::path Root;
};

TEST_P(CraftedZoneTest, EveryRecordHasTheCLibrarysAnswerInEitherOrder) {
  const std::vector<std::int64_t>& instants = GetParam().Instants;
  std::vector<std::string> expected;
  for (const std::int64_t t : instants) {
    // The export holds a float: the instant rounded to one.
    expected.push_back(Fresh(static_cast<std::int64_t>(static_cast<float>(t))));
  }
  EXPECT_EQ(Logconv(instants), expected) << "in the given order";
  std::vector<std::int64_t> reversed(instants.rbegin(), instants.rend());
  std::vector<std::string> reversedTexts = Logconv(reversed);
  std::reverse(reversedTexts.begin(), reversedTexts.end());
  EXPECT_EQ(reversedTexts, expected) << "in the reverse order";
}

INSTANTIATE_TEST_SUITE_P(Files, CraftedZoneTest, ::testing::ValuesIn(CraftedZones),
                         CraftedZoneName);
#endif

}  // namespace

// zone_tests --localtime SECONDS prints the C library's rendering of that instant after asking
// it about the current time, for the crafted zone tests; otherwise the tests run.
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--localtime") {
    tzset();
    Localtime(std::time(nullptr));
    std::fputs(Expected(std::strtoll(argv[2], nullptr, 10)).c_str(), stdout);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
