// Tests of the POSIX local zone against the C library's own localtime_r: the offset of every
// instant, the spans that one answer serves, and timestamps rendered through it, for zone
// files and for TZ rules of odd shapes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "calendar.h"
#include "output/timestamp.h"
#include "platform/platform.h"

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

class LocalZoneTest : public ::testing::TestWithParam<Zone> {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    HadTz = old != nullptr;
    if (HadTz) OldTz = old;
    if (GetParam().Tz == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", GetParam().Tz, 1);
    }
    tzset();
  }
  void TearDown() override {
    if (HadTz) {
      setenv("TZ", OldTz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool HadTz = false;
  std::string OldTz;
};

TEST_P(LocalZoneTest, AnswersAsTheCLibrary) {
  const platform::LocalZone zone;
  std::vector<std::int64_t> changes;
  for (const std::int64_t year : GetParam().Years) {
    const std::vector<std::int64_t> found = ChangesIn(year);
    changes.insert(changes.end(), found.begin(), found.end());
  }
  // No span may hold a change, and its ends have the offset of the instant asked about.
  auto checkSpan = [&](std::int64_t t) {
    const calendar::OffsetSpan span = zone.At(t);
    ASSERT_EQ(span.Offset, Localtime(t)) << t;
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

}  // namespace
