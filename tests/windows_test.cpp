// The Windows platform layer on its own: zone offsets, UTF-16 names, file sharing, raw bytes,
// long paths, the console, and the resources built into logconv.exe.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_paths.h"

namespace {

constexpr std::int32_t Hour = 3600;
constexpr std::int64_t FirstConvertible = -11644473600;  // 1601-01-01T00:00:00Z
constexpr std::int64_t LastConvertible = 910670515199;   // 30827-12-31T23:59:59Z

struct OffsetRow {
  const char* Zone;  // the TZ the test process runs with
  std::int64_t UnixSeconds;
  std::optional<std::int32_t> Offset;
};

// Zones and years that wine's zone data gets right (New York from 2000, Berlin from 1996).
const OffsetRow OffsetRows[] = {
    {"UTC", 0, 0},
    {"UTC", -1, 0},
    {"UTC", 2147483648, 0},
    {"UTC", FirstConvertible, 0},
    {"UTC", LastConvertible, 0},
    // Instants Windows cannot convert have no offset.
    {"UTC", FirstConvertible - 1, std::nullopt},
    {"UTC", LastConvertible + 1, std::nullopt},
    {"UTC", std::numeric_limits<std::int64_t>::min(), std::nullopt},
    {"UTC", std::numeric_limits<std::int64_t>::max(), std::nullopt},
    // 2005 rules: first Sunday of April to last Sunday of October.
    {"America/New_York", 1110697200, -5 * Hour},  // 2005-03-13T07:00:00Z, DST only by 2007 rules
    {"America/New_York", 1112511599, -5 * Hour},  // 2005-04-03T06:59:59Z
    {"America/New_York", 1112511600, -4 * Hour},  // 2005-04-03T07:00:00Z
    {"America/New_York", 1130651999, -4 * Hour},  // 2005-10-30T05:59:59Z
    {"America/New_York", 1130652000, -5 * Hour},  // 2005-10-30T06:00:00Z
    {"America/New_York", 1130846400, -5 * Hour},  // 2005-11-01T12:00:00Z
    // 2007 rules: second Sunday of March to first Sunday of November.
    {"America/New_York", 1173596399, -5 * Hour},    // 2007-03-11T06:59:59Z
    {"America/New_York", 1173596400, -4 * Hour},    // 2007-03-11T07:00:00Z
    {"America/New_York", 1193918400, -4 * Hour},    // 2007-11-01T12:00:00Z, standard by 2005 rules
    {"America/New_York", 1194155999, -4 * Hour},    // 2007-11-04T05:59:59Z
    {"America/New_York", 1194156000, -5 * Hour},    // 2007-11-04T06:00:00Z
    {"America/New_York", 962409600, -4 * Hour},     // 2000-07-01T00:00:00Z
    {"America/New_York", 2147483648, -5 * Hour},    // 2038-01-19T03:14:08Z
    {"America/New_York", 253402300799, -5 * Hour},  // 9999-12-31T23:59:59Z
    {"America/New_York", LastConvertible, -5 * Hour},
    // Local time before 1601 cannot be shown.
    {"America/New_York", FirstConvertible, std::nullopt},
    {"Europe/Berlin", 828233999, 1 * Hour},   // 1996-03-31T00:59:59Z
    {"Europe/Berlin", 828234000, 2 * Hour},   // 1996-03-31T01:00:00Z
    {"Europe/Berlin", 846377999, 2 * Hour},   // 1996-10-27T00:59:59Z
    {"Europe/Berlin", 846378000, 1 * Hour},   // 1996-10-27T01:00:00Z
    {"Europe/Berlin", 1774745999, 1 * Hour},  // 2026-03-29T00:59:59Z
    {"Europe/Berlin", 1774746000, 2 * Hour},  // 2026-03-29T01:00:00Z
    {"Europe/Berlin", 1792889999, 2 * Hour},  // 2026-10-25T00:59:59Z
    {"Europe/Berlin", 1792890000, 1 * Hour},  // 2026-10-25T01:00:00Z
    {"Asia/Kolkata", 0, 5 * Hour + 1800},
    {"Asia/Kolkata", 1767205800, 5 * Hour + 1800},  // 2025-12-31T18:30:00Z, local New Year
    {"Asia/Kolkata", 2147483648, 5 * Hour + 1800},
    {"Etc/GMT-1", 0, 1 * Hour},
    {"Etc/GMT-1", 1782864000, 1 * Hour},  // 2026-07-01T00:00:00Z
    {"Etc/GMT-1", 2147483648, 1 * Hour},
};

// The zone tests run once per zone, with TZ set by CTest; wine derives the Windows zone from it.
TEST(LocalZone, FollowsTheZoneDataOfEachYear) {
  const char* zoneName = std::getenv("TZ");
  if (zoneName == nullptr) GTEST_SKIP() << "TZ is not set";
  const platform::LocalZone zone;
  int rows = 0;
  for (const OffsetRow& row : OffsetRows) {
    if (std::string_view(row.Zone) != zoneName) continue;
    ++rows;
    EXPECT_EQ(zone.At(row.UnixSeconds).Offset, row.Offset)
        << "TZ=" << zoneName << " at " << row.UnixSeconds;
    // The same, asked without a LocalZone (for the out-of-memory line).
    EXPECT_EQ(platform::LocalZone::OffsetWithoutFreeStore(row.UnixSeconds), row.Offset)
        << "TZ=" << zoneName << " at " << row.UnixSeconds;
  }
  EXPECT_GT(rows, 0) << "no rows for TZ=" << zoneName;
}

TEST(LocalZone, SpansHoldNoChange) {
  const platform::LocalZone zone;
  // Around each change the rows name, and anywhere in the years they cover.
  std::vector<std::int64_t> instants;
  for (const OffsetRow& row : OffsetRows) {
    for (std::int64_t t = row.UnixSeconds - 7200; t <= row.UnixSeconds + 7200; t += 599) {
      instants.push_back(t);
    }
  }
  std::uint64_t state = 99;
  for (int i = 0; i < 300; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    instants.push_back(946684800 + static_cast<std::int64_t>((state >> 33) % 1000000000));
  }
  for (const std::int64_t t : instants) {
    const calendar::OffsetSpan span = zone.At(t);
    ASSERT_LE(span.First, t);
    ASSERT_GE(span.Last, t);
    // A few hundred probes spread over the span, its ends among them.
    const std::int64_t stride = std::max<std::int64_t>(3599, (span.Last - span.First) / 300);
    for (std::int64_t at = span.First;; at = std::min(span.Last, at + stride)) {
      ASSERT_EQ(zone.At(at).Offset, span.Offset) << "the span of " << t << " at " << at;
      if (at == span.Last) break;
    }
  }
}

TEST(NowUnixSeconds, CountsFrom1970) {
  const std::int64_t now = platform::NowUnixSeconds();
  const std::int64_t reference = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(reference - 5, now);
  EXPECT_LE(now, reference + 5);
}

// CTest passes "--probe=ünï 😀" to show that arguments arrive as UTF-8, not in the ANSI code
// page.
TEST(Arguments, ArriveAsUtf8) {
  const std::vector<std::string> arguments = platform::Arguments(0, nullptr);
  ASSERT_FALSE(arguments.empty());
  for (const std::string& argument : arguments) {
    if (argument.rfind("--probe=", 0) == 0) {
      EXPECT_EQ(argument, "--probe=\xC3\xBCn\xC3\xAF \xF0\x9F\x98\x80");
      return;
    }
  }
  GTEST_SKIP() << "run without --probe=";
}

// Under wine the system's texts are wine's own (and English with LC_ALL=C.UTF-8).
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class WindowsFile : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    Directory =
        std::filesystem::temp_directory_path() /
        (std::string("logconv-") + info->name() + "-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(Directory);
    std::filesystem::create_directories(Directory);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(Directory, ignored);
  }

  // `name` as UTF-8, inside the test's directory.
  std::string PathOf(std::u8string_view name) const {
    const std::u8string path = (Directory / name).u8string();
    return std::string(path.begin(), path.end());
  }

  static std::string ReadAll(platform::File& file) {
    std::string bytes;
    char buffer[4];  // smaller than the contents: several reads
    for (;;) {
      auto got = file.Read(buffer, sizeof buffer);
      EXPECT_TRUE(got.Ok()) << got.FailureText();
      if (!got.Ok() || got.Value() == 0) return bytes;
      bytes.append(buffer, got.Value());
    }
  }

  std::filesystem::path Directory;
};

TEST_F(WindowsFile, NonAsciiNameRoundTripsBytesWithoutCr) {
  const std::string path = PathOf(u8"n\u00ebw\U0001F600.csv");
  const std::string bytes("a\nb\r\nc\n\0z", 9);
  {
    auto file = platform::File::CreateOrTruncate(path);
    ASSERT_TRUE(file.Ok()) << file.FailureText();
    EXPECT_EQ(file.Value().Write(bytes), std::nullopt);
    EXPECT_EQ(file.Value().Close(), std::nullopt);
  }
  // The UTF-8 name became the right UTF-16 one, and the file is not read-only.
  const std::filesystem::path wide = Directory / L"n\u00ebw\U0001F600.csv";
  ASSERT_TRUE(std::filesystem::exists(wide));
  EXPECT_EQ(std::filesystem::file_size(wide), bytes.size());
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);

  auto file = platform::File::OpenForReading(path);
  ASSERT_TRUE(file.Ok()) << file.FailureText();
  EXPECT_EQ(ReadAll(file.Value()), bytes);
  EXPECT_EQ(file.Value().Close(), std::nullopt);
}

TEST_F(WindowsFile, SamePathOpenForReadingCanBeTruncated) {
  const std::string path = PathOf(u8"same.json");
  {
    auto old = platform::File::CreateOrTruncate(path);
    ASSERT_TRUE(old.Ok()) << old.FailureText();
    ASSERT_EQ(old.Value().Write("old contents"), std::nullopt);
    ASSERT_EQ(old.Value().Close(), std::nullopt);
  }
  auto input = platform::File::OpenForReading(path);
  ASSERT_TRUE(input.Ok()) << input.FailureText();
  auto output = platform::File::CreateOrTruncate(path);
  ASSERT_TRUE(output.Ok()) << output.FailureText();
  ASSERT_EQ(output.Value().Write("new"), std::nullopt);
  EXPECT_EQ(ReadAll(input.Value()), "new");
  EXPECT_EQ(output.Value().Close(), std::nullopt);
  EXPECT_EQ(input.Value().Close(), std::nullopt);
}

TEST_F(WindowsFile, CreateOrTruncateEmptiesAnExistingFile) {
  const std::string path = PathOf(u8"out.csv");
  for (std::string_view contents : {"a longer first version", "short"}) {
    auto file = platform::File::CreateOrTruncate(path);
    ASSERT_TRUE(file.Ok()) << file.FailureText();
    ASSERT_EQ(file.Value().Write(contents), std::nullopt);
    ASSERT_EQ(file.Value().Close(), std::nullopt);
  }
  EXPECT_EQ(std::filesystem::file_size(Directory / "out.csv"), 5u);
}

// Standard error is taken once, in Start(), and kept only if it is a valid handle then. A
// process may be started with a standard error handle that is not valid in it (closed, or never
// inherited); a file opened later can be given that same value, and diagnostics written to it
// would land in the file. Each row: what standard error is when Start() runs, and what a
// diagnostic leaves in err.txt; out.csv, opened after Start(), must hold its record alone.
TEST_F(WindowsFile, DiagnosticsGoToStandardErrorAsStartFoundIt) {
  const HANDLE original = GetStdHandle(STD_ERROR_HANDLE);
  struct Restore {
    HANDLE Original;
    ~Restore() {
      SetStdHandle(STD_ERROR_HANDLE, Original);
      platform::Start();
    }
  } const restore{original};

  enum class Given { File, StaleHandle, Null, Invalid };
  struct Row {
    Given StandardError;
    const char* Label;
    const char* InErr;
  } const rows[] = {
      {Given::File, "an open file", "diagnostic\n"},
      {Given::StaleHandle, "a handle closed before Start()", ""},
      {Given::Null, "no handle", ""},
      {Given::Invalid, "INVALID_HANDLE_VALUE", ""},
  };
  const std::wstring errPath = (Directory / "err.txt").wstring();
  const std::string outputPath = PathOf(u8"out.csv");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    HANDLE given = row.StandardError == Given::Null ? nullptr : INVALID_HANDLE_VALUE;
    if (row.StandardError == Given::File || row.StandardError == Given::StaleHandle) {
      given = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(given, INVALID_HANDLE_VALUE);
      if (row.StandardError == Given::StaleHandle) CloseHandle(given);
    } else {
      std::filesystem::remove(errPath);
    }
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, given));
    platform::Start();
    auto output = platform::File::CreateOrTruncate(outputPath);
    ASSERT_TRUE(output.Ok()) << output.FailureText();
    if (row.StandardError == Given::StaleHandle) {
      // The case that matters: the output was given the value standard error had, as wine
      // hands out the value freed last. A system that does not would fail here, not pass.
      BY_HANDLE_FILE_INFORMATION stale{}, opened{};
      const HANDLE probe =
          CreateFileW((Directory / "out.csv").c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(probe, INVALID_HANDLE_VALUE);
      EXPECT_TRUE(GetFileInformationByHandle(given, &stale) &&
                  GetFileInformationByHandle(probe, &opened) &&
                  stale.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
                  stale.nFileIndexHigh == opened.nFileIndexHigh &&
                  stale.nFileIndexLow == opened.nFileIndexLow)
          << "the output did not take the stale handle's value";
      CloseHandle(probe);
    }
    platform::WriteToStandardError("diagnostic\n");
    EXPECT_EQ(output.Value().Write("record"), std::nullopt);
    EXPECT_EQ(output.Value().Close(), std::nullopt);
    if (row.StandardError == Given::File) CloseHandle(given);
    std::string inErr;
    if (std::filesystem::exists(errPath)) {
      auto err = platform::File::OpenForReading(PathOf(u8"err.txt"));
      ASSERT_TRUE(err.Ok()) << err.FailureText();
      inErr = ReadAll(err.Value());
    }
    EXPECT_EQ(inErr, row.InErr);
    auto written = platform::File::OpenForReading(outputPath);
    ASSERT_TRUE(written.Ok()) << written.FailureText();
    EXPECT_EQ(ReadAll(written.Value()), "record");
  }
}

TEST_F(WindowsFile, OpenFailuresNameThePathAndTheSystemText) {
  struct Row {
    std::string Path;
    bool ForReading;
    const char* WineText;
  };
  const Row rows[] = {
      {PathOf(u8"missing.json"), true, "File not found."},
      {PathOf(u8"no/such/dir/out.csv"), false, "Path not found."},
      {PathOf(u8"."), true, "Access denied."},  // a directory
      {PathOf(u8"what?.csv"), false, "Invalid name."},
      {"", true, "Path not found."},
  };
  for (const Row& row : rows) {
    auto file = row.ForReading ? platform::File::OpenForReading(row.Path)
                               : platform::File::CreateOrTruncate(row.Path);
    ASSERT_FALSE(file.Ok()) << row.Path;
    const std::string& text = file.FailureText();
    const std::string prefix = "open " + row.Path + ": ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const std::string why = text.substr(prefix.size());
    EXPECT_FALSE(why.empty()) << text;
    EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(why.back(), ' ') << text;
    if (UnderWine()) {
      EXPECT_EQ(why, row.WineText) << "wine's wording for " << row.Path;
    }
  }
}

// Three directory names of 100 characters: a path beyond every limit.
const std::wstring Deep =
    std::wstring(100, L'd') + L"\\" + std::wstring(100, L'e') + L"\\" + std::wstring(100, L'f');

std::wstring WithSlashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

std::string Narrow(const std::wstring& text) {
  const std::u8string bytes = std::filesystem::path(text).u8string();
  return std::string(bytes.begin(), bytes.end());
}

TEST(LongPathForm, PrefixesFullPathsFromTheLimitOn) {
  const std::wstring file = L"C:\\" + Deep + L"\\in.json";
  const std::wstring prefixed = L"\\\\?\\" + file;
  const std::wstring unc = L"\\\\server\\share\\" + Deep + L"\\in.json";
  const std::wstring uncPrefixed = L"\\\\?\\UNC\\server\\share\\" + Deep + L"\\in.json";
  const std::wstring pipe = L"\\\\.\\pipe\\" + std::wstring(300, L'p');
  struct Row {
    const char* Label;
    std::wstring Given;
    std::wstring Full;  // as GetFullPathNameW gives it
    std::wstring Expected;
  } const rows[] = {
      {"drive-absolute", file, file, prefixed},
      {"lower-case drive", L"c:\\" + Deep + L"\\in.json", L"c:\\" + Deep + L"\\in.json",
       L"\\\\?\\c:\\" + Deep + L"\\in.json"},
      {"relative", Deep + L"\\in.json", L"C:\\work\\" + Deep + L"\\in.json",
       L"\\\\?\\C:\\work\\" + Deep + L"\\in.json"},
      {"relative to the drive's root", L"\\" + Deep + L"\\in.json", file, prefixed},
      {"forward slashes", WithSlashes(file), file, prefixed},
      {"..", L"C:\\" + Deep + L"\\x\\..\\.\\in.json", file, prefixed},
      {"UNC", unc, unc, uncPrefixed},
      {"UNC with forward slashes", WithSlashes(unc), unc, uncPrefixed},
      // Taken as they are: the \\?\ form already (whose ".." the system does not resolve), and
      // devices, wherever their names stand.
      {"prefixed", L"\\\\?\\C:\\" + Deep + L"\\x\\..\\in.json", prefixed,
       L"\\\\?\\C:\\" + Deep + L"\\x\\..\\in.json"},
      {"prefixed UNC", uncPrefixed, uncPrefixed, uncPrefixed},
      {"NUL", L"NUL", L"\\\\.\\NUL", L"NUL"},
      {"CON", L"CON", L"\\\\.\\CON", L"CON"},
      {"COM1 in a deep directory", L"C:\\" + Deep + L"\\COM1", L"\\\\.\\COM1",
       L"C:\\" + Deep + L"\\COM1"},
      {"nul.txt in a deep directory", L"C:\\" + Deep + L"\\nul.txt", L"\\\\.\\nul",
       L"C:\\" + Deep + L"\\nul.txt"},
      {"a device's own path", pipe, pipe, pipe},
      // Below the limit the path goes as it was given.
      {"short", L"in.json", L"C:\\work\\in.json", L"in.json"},
      {"short, with slashes and ..", L"C:/a/../in.json", L"C:\\in.json", L"C:/a/../in.json"},
      {"short UNC", L"//server/share/in.json", L"\\\\server\\share\\in.json",
       L"//server/share/in.json"},
      {"247 characters", L"x", L"C:\\" + std::wstring(244, L'x'), L"x"},
      {"248 characters", L"x", L"C:\\" + std::wstring(245, L'x'),
       L"\\\\?\\C:\\" + std::wstring(245, L'x')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    EXPECT_EQ(Narrow(platform::LongPathForm(row.Given, row.Full)), Narrow(row.Expected));
  }
}

// The same, with the full path from the system.
TEST(PathToOpen, TakesTheFullPathFromTheSystem) {
  std::wstring current(GetCurrentDirectoryW(0, nullptr), L'\0');
  current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
  ASSERT_FALSE(current.empty());
  if (current.back() != L'\\') current += L'\\';
  struct Row {
    const char* Label;
    std::wstring Given;
    std::wstring Expected;
  } const rows[] = {
      {"forward slashes, . and ..", L"C:/" + WithSlashes(Deep) + L"/x/.././in.json",
       L"\\\\?\\C:\\" + Deep + L"\\in.json"},
      {"relative", Deep + L"\\in.json", L"\\\\?\\" + current + Deep + L"\\in.json"},
      {"UNC", L"//server/share/" + WithSlashes(Deep) + L"/x/../in.json",
       L"\\\\?\\UNC\\server\\share\\" + Deep + L"\\in.json"},
      {"prefixed", L"\\\\?\\C:\\" + Deep + L"\\x\\..\\in.json",
       L"\\\\?\\C:\\" + Deep + L"\\x\\..\\in.json"},
      {"NUL", L"NUL", L"NUL"},
      {"short", L"C:/a/../in.json", L"C:/a/../in.json"},
      {"empty", L"", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    EXPECT_EQ(Narrow(platform::PathToOpen(row.Given)), Narrow(row.Expected));
  }
}

// Files more than 300 characters deep, given relative, absolute, and with forward slashes and
// "..": each opens, and a failure names the path as it was given.
TEST_F(WindowsFile, LongPathsOpen) {
  // Made through the \\?\ form, as Windows would refuse the plain one.
  std::wstring made = L"\\\\?\\" + Directory.wstring();
  for (const std::wstring& name :
       {std::wstring(100, L'd'), std::wstring(100, L'e'), std::wstring(100, L'f')}) {
    made += L"\\" + name;
    ASSERT_TRUE(CreateDirectoryW(made.c_str(), nullptr)) << GetLastError();
  }
  const std::wstring absolute = Directory.wstring() + L"\\" + Deep;
  std::wstring saved(GetCurrentDirectoryW(0, nullptr), L'\0');
  saved.resize(GetCurrentDirectoryW(static_cast<DWORD>(saved.size()), saved.data()));
  ASSERT_TRUE(SetCurrentDirectoryW(Directory.c_str()));
  struct Restore {
    std::wstring Directory;
    ~Restore() { SetCurrentDirectoryW(Directory.c_str()); }
  } const restore{saved};

  const std::string paths[] = {
      Narrow(WithSlashes(Deep)) + "/relative.csv",
      Narrow(absolute) + "\\absolute.csv",
      Narrow(WithSlashes(absolute)) + "/x/../slashes.csv",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_GT(path.size(), 300u);
    {
      auto file = platform::File::CreateOrTruncate(path);
      ASSERT_TRUE(file.Ok()) << file.FailureText();
      EXPECT_EQ(file.Value().Write("record"), std::nullopt);
      EXPECT_EQ(file.Value().Close(), std::nullopt);
    }
    auto file = platform::File::OpenForReading(path);
    ASSERT_TRUE(file.Ok()) << file.FailureText();
    EXPECT_EQ(ReadAll(file.Value()), "record");
  }
  const std::string missing = Narrow(WithSlashes(Deep)) + "/x/../missing.json";
  auto file = platform::File::OpenForReading(missing);
  ASSERT_FALSE(file.Ok());
  EXPECT_EQ(file.FailureText().rfind("open " + missing + ": ", 0), 0u) << file.FailureText();
  if (UnderWine()) {
    EXPECT_EQ(file.FailureText(), "open " + missing + ": File not found.");
  }
}

// Standard error on a console: CTest's windows_console runs this through `script`, whose
// terminal wine makes the process's console. The lines go to a screen buffer of the test's own,
// which is read back cell by cell: what a user would see. A file gets the same lines as bytes.
TEST(Console, ShowsDiagnosticsAsTextAndFilesGetBytes) {
  const HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    // CTest's run sets LOGCONV_TEST_CONSOLE: there, no console is a failure, not a skip.
    if (std::getenv("LOGCONV_TEST_CONSOLE") != nullptr) FAIL() << "script gave no console";
    GTEST_SKIP() << "no console: run it through script";
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  const SHORT width = info.dwSize.X;
  ASSERT_GT(width, 60);
  const HANDLE original = GetStdHandle(STD_ERROR_HANDLE);
  struct Restore {
    HANDLE Original;
    HANDLE Screen;
    ~Restore() {
      SetStdHandle(STD_ERROR_HANDLE, Original);
      platform::Start();
      CloseHandle(Screen);
    }
  } const restore{original, screen};

  // More bytes than the conversion has room for on the stack, and not a whole number of rows
  // (a full row would wrap before the line feed comes).
  const int cells = 1000 % width == 0 ? 1001 : 1000;
  std::string longLine;
  for (int i = 0; i < cells; ++i) longLine += "\xC3\xA9";  // é
  const std::string lines[] = {
      "2026/12/16 20:30:49 open J\xC3\xBCrgen.json: File not found.\n",
      "2026/12/16 20:30:49 Usage: Z:\\logconv.exe FILE.json\n OUTPUT.csv\n",
      "bad \xFF byte, cut \xC3\n",  // not UTF-8
      longLine + "\n",
      "last\n",
  };
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, screen));
  platform::Start();
  for (const std::string& line : lines) platform::WriteToStandardError(line);

  // The screen's rows, trailing blanks cut.
  auto row = [screen, width](SHORT y) {
    std::wstring text(static_cast<std::size_t>(width), L' ');
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(screen, text.data(), DWORD(width), COORD{0, y}, &read));
    text.resize(read);
    text.erase(text.find_last_not_of(L' ') + 1);
    return Narrow(text);
  };
  EXPECT_EQ(row(0), "2026/12/16 20:30:49 open J\xC3\xBCrgen.json: File not found.");
  EXPECT_EQ(row(1), "2026/12/16 20:30:49 Usage: Z:\\logconv.exe FILE.json");
  EXPECT_EQ(row(2), " OUTPUT.csv");
  EXPECT_EQ(row(3), "bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD");  // U+FFFD each
  // The long line, wrapped over as many rows as it needs, and the line after it.
  const SHORT longRows = static_cast<SHORT>((cells + width - 1) / width);
  std::string wrapped;
  for (SHORT y = 4; y < 4 + longRows; ++y) wrapped += row(y);
  EXPECT_EQ(wrapped, longLine);
  EXPECT_EQ(row(static_cast<SHORT>(4 + longRows)), "last");
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, 5 + longRows);

  // The same lines to a file: the bytes as they were, invalid ones too.
  const std::filesystem::path errPath =
      std::filesystem::temp_directory_path() /
      ("logconv-console-" + std::to_string(GetCurrentProcessId()));
  const HANDLE file = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, file));
  platform::Start();
  std::string expected;
  for (const std::string& line : lines) {
    platform::WriteToStandardError(line);
    expected += line;
  }
  CloseHandle(file);
  auto written = platform::File::OpenForReading(Narrow(errPath.wstring()));
  ASSERT_TRUE(written.Ok()) << written.FailureText();
  std::string bytes;
  char buffer[4096];
  for (;;) {
    auto got = written.Value().Read(buffer, sizeof buffer);
    ASSERT_TRUE(got.Ok()) << got.FailureText();
    if (got.Value() == 0) break;
    bytes.append(buffer, got.Value());
  }
  static_cast<void>(written.Value().Close());
  std::filesystem::remove(errPath);
  EXPECT_TRUE(bytes == expected) << bytes.substr(0, 200);
}

// What logconv.exe tells Explorer, installers and the system about itself.
std::wstring BuiltProgram() { return std::filesystem::path(LOGCONV_EXE).wstring(); }

TEST(Resources, VersionComesFromTheProject) {
  const std::wstring program = BuiltProgram();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource: " << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  auto numbers = [](DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
           std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
  };
  EXPECT_EQ(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), LOGCONV_VERSION ".0");
  EXPECT_EQ(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), LOGCONV_VERSION ".0");

  // The texts, in the language and code page that the translation table names.
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_GE(length, 2 * sizeof(WORD));
  wchar_t block[64];
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
  auto text = [&info, &block](const wchar_t* name) -> std::optional<std::string> {
    wchar_t* value = nullptr;
    UINT count = 0;
    const std::wstring query = std::wstring(block) + name;
    if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &count) ||
        value == nullptr) {
      return std::nullopt;
    }
    return Narrow(std::wstring(value, wcsnlen(value, count)));
  };
  EXPECT_EQ(text(L"ProductName"), "logconv");
  EXPECT_EQ(text(L"ProductVersion"), LOGCONV_VERSION);
  EXPECT_EQ(text(L"FileVersion"), LOGCONV_VERSION);
  EXPECT_EQ(text(L"OriginalFilename"), "logconv.exe");
  const std::optional<std::string> description = text(L"FileDescription");
  ASSERT_TRUE(description.has_value());
  EXPECT_NE(description->find("JSON export of log entries"), std::string::npos) << *description;
}

TEST(Resources, ManifestDeclaresWindowsVersionsAndLongPaths) {
  const HMODULE program = LoadLibraryExW(BuiltProgram().c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << GetLastError();
  struct Free {
    HMODULE Module;
    ~Free() { FreeLibrary(Module); }
  } const free{program};
  // The manifest the system reads when it starts the program.
  const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest: " << GetLastError();
  const HGLOBAL loaded = LoadResource(program, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(program, found));
  const char* const wanted[] = {
      "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>",  // Vista
      "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
      "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
      "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10 and 11
      "xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"",
      "<ws2:longPathAware>true</ws2:longPathAware>",
  };
  for (const char* text : wanted) {
    EXPECT_NE(manifest.find(text), std::string::npos) << text;
  }
  // The code page stays the system's: arguments and names are read as UTF-16 anyway.
  EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
}

}  // namespace
