// The platform layer on Windows: UTF-16 names and arguments, handles, text for a console, long
// paths, the system's zone data.
// Windows 7 or later; the per-year zone rules need Vista.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <iterator>
#include <limits>

#include "platform/platform.h"
#include "platform/spans.h"
#include "platform/windows_paths.h"

namespace platform {
namespace {

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
const std::intptr_t NoHandle = Stored(INVALID_HANDLE_VALUE);

// Each ReadFile or WriteFile asks for at most this much: its count is a DWORD.
constexpr std::size_t MaxRequest = std::size_t{1} << 30;

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int wideLength = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, wideLength, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring Utf16(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), size);
  return text;
}

// The system's text for an error code, without the line break it ends with.
std::string Describe(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string description;
  if (length != 0 && text != nullptr) description = Utf8(text, length);
  if (text != nullptr) LocalFree(text);
  while (!description.empty() &&
         (description.back() == '\r' || description.back() == '\n' || description.back() == ' ')) {
    description.pop_back();
  }
  if (description.empty()) description = "Unknown error " + std::to_string(code);
  return description;
}

Failure OpenFailure(const std::string& path) {
  const DWORD code = GetLastError();
  return Failure{"open " + path + ": " + Describe(code)};
}

// Standard error as Start() found it, or nothing; and whether it is a console, which shows
// bytes in its own code page (437, 850, ...) but UTF-16 text as it is.
HANDLE StandardError = nullptr;
bool StandardErrorIsConsole = false;

// Writes all of `bytes` to `handle`, in one request where the system takes it whole.
bool WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto request = static_cast<DWORD>(std::min(bytes.size(), MaxRequest));
    if (!WriteFile(handle, bytes.data(), request, &written, nullptr)) return false;
    if (written == 0) {
      // No progress and no error: retrying would spin forever.
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Writes the UTF-8 `line` to the console `handle` as UTF-16, in one request; bytes that are not
// UTF-8 become U+FFFD. A line of up to Room bytes is converted on the stack: the line that says
// memory ran out must not need the free store.
bool WriteToConsole(HANDLE handle, std::string_view line) {
  if (line.empty()) return true;
  constexpr std::size_t Room = 1024;
  wchar_t room[Room];
  std::wstring large;
  wchar_t* text = room;
  const int length = static_cast<int>(std::min<std::size_t>(line.size(), INT_MAX));
  int size = length;  // UTF-16 takes at most as many code units as UTF-8 takes bytes
  if (line.size() > Room) {
    size = MultiByteToWideChar(CP_UTF8, 0, line.data(), length, nullptr, 0);
    if (size <= 0) return false;
    large.resize(static_cast<std::size_t>(size));
    text = large.data();
  }
  size = MultiByteToWideChar(CP_UTF8, 0, line.data(), length, text, size);
  if (size <= 0) return false;
  for (DWORD left = static_cast<DWORD>(size); left > 0;) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, text, left, &written, nullptr) || written == 0) return false;
    text += written;
    left -= written;
  }
  return true;
}

// SYSTEMTIME, which Windows converts only for years 1601 to 30827, by the program's calendar.
constexpr std::int64_t Day = calendar::SecondsPerDay;
constexpr std::int64_t FirstConvertible = calendar::DaysFromCivil(1601, 1, 1) * Day;
constexpr std::int64_t LastConvertible = calendar::DaysFromCivil(30828, 1, 1) * Day - 1;

SYSTEMTIME ToSystemTime(std::int64_t unixSeconds) {
  const calendar::CivilTime t = calendar::ToCivil(unixSeconds, 0);
  SYSTEMTIME s{};
  s.wYear = static_cast<WORD>(t.Year);
  s.wMonth = static_cast<WORD>(t.Month);
  s.wDayOfWeek = static_cast<WORD>(
      calendar::Weekday(calendar::FloorDiv(unixSeconds, calendar::SecondsPerDay)));
  s.wDay = static_cast<WORD>(t.Day);
  s.wHour = static_cast<WORD>(t.Hour);
  s.wMinute = static_cast<WORD>(t.Minute);
  s.wSecond = static_cast<WORD>(t.Second);
  return s;
}

std::int64_t UnixSeconds(const SYSTEMTIME& s) {
  return calendar::DaysFromCivil(s.wYear, s.wMonth, s.wDay) * Day + s.wHour * 3600 +
         s.wMinute * 60 + s.wSecond;
}

// The day in `year` of a change that a zone's rules name: the wDay-th (5: the last) weekday
// wDayOfWeek of month wMonth, or a date of its own where wYear is set. Nothing for values no
// rule has.
std::optional<std::int64_t> ChangeDay(std::int64_t year, const SYSTEMTIME& rule) {
  if (rule.wMonth < 1 || rule.wMonth > 12) return std::nullopt;
  if (rule.wYear != 0) {
    if (rule.wDay < 1 || rule.wDay > 31) return std::nullopt;
    return calendar::DaysFromCivil(year, rule.wMonth, rule.wDay);
  }
  if (rule.wDay < 1 || rule.wDay > 5 || rule.wDayOfWeek > 6) return std::nullopt;
  return calendar::NthWeekday(year, rule.wMonth, rule.wDay, rule.wDayOfWeek);
}

// Offsets within this many seconds of a day with a change, or of a new year (when the rules
// of the next year take over), are asked about instant by instant: a change happens at a time
// of its day in local time, at most a day and a bias of hours away from the day's start.
constexpr std::int64_t Margin = 2 * Day;

bool IsNativePath(std::wstring_view path) {
  // \\?\ hands the rest to the system as it is; \\.\ names a device; \??\ is the system's own
  // form of either.
  return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") ||
         path.starts_with(L"\\??\\");
}

}  // namespace

std::wstring LongPathForm(std::wstring_view given, std::wstring_view full) {
  if (IsNativePath(given) || IsNativePath(full) || full.size() < LongPathFrom) {
    return std::wstring(given);
  }
  if (full.starts_with(L"\\\\")) {
    return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));  // \\server\share\...
  }
  const bool driveAbsolute =
      full.size() >= 3 && full[1] == L':' && full[2] == L'\\' &&
      ((full[0] >= L'A' && full[0] <= L'Z') || (full[0] >= L'a' && full[0] <= L'z'));
  if (driveAbsolute) return L"\\\\?\\" + std::wstring(full);
  return std::wstring(given);
}

std::wstring PathToOpen(const std::wstring& given) {
  // A path in the \\?\ form is taken as it is: GetFullPathNameW would resolve its "..".
  if (IsNativePath(given)) return given;
  const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return given;  // CreateFileW will say what is wrong with it
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return given;
  full.resize(length);
  return LongPathForm(given, full);
}

// The zone's rules for each year, read from the system; the last few years asked about are
// kept.
struct LocalZone::Data {
  mutable DYNAMIC_TIME_ZONE_INFORMATION Zone{};  // the system takes it as non-const
  bool PerYear = false;
  TIME_ZONE_INFORMATION Current{};  // this year's rules, for a zone without rules per year
  bool HasCurrent = false;

  struct YearRules {
    WORD Year = 0;
    bool Valid = false;
    TIME_ZONE_INFORMATION Rules{};
  };
  mutable YearRules Years[4];
  mutable std::size_t NextYear = 0;

  // Reads the system's zone settings as they are now.
  void Read() {
    const DWORD result = GetDynamicTimeZoneInformation(&Zone);
    PerYear = result != TIME_ZONE_ID_INVALID && !Zone.DynamicDaylightTimeDisabled;
    HasCurrent = GetTimeZoneInformation(&Current) != TIME_ZONE_ID_INVALID;
  }

  // The rules in force in `year`, or nothing where the system keeps no per-year rules.
  const TIME_ZONE_INFORMATION* For(WORD year) const {
    if (!PerYear) return nullptr;
    for (const YearRules& kept : Years) {
      if (kept.Valid && kept.Year == year) return &kept.Rules;
    }
    YearRules& slot = Years[NextYear++ % std::size(Years)];
    slot.Year = year;
    slot.Valid = GetTimeZoneInformationForYear(year, &Zone, &slot.Rules) != FALSE;
    return slot.Valid ? &slot.Rules : nullptr;
  }

  // The offset as the system converts `unixSeconds`, each year by its own rules (without
  // them the system would apply this year's to every year).
  std::optional<std::int32_t> OffsetAt(std::int64_t unixSeconds) const {
    if (unixSeconds < FirstConvertible || unixSeconds > LastConvertible) return std::nullopt;
    const SYSTEMTIME utc = ToSystemTime(unixSeconds);
    SYSTEMTIME local{};
    if (const TIME_ZONE_INFORMATION* rules = For(utc.wYear);
        rules != nullptr && SystemTimeToTzSpecificLocalTime(rules, &utc, &local)) {
      // Around New Year the local year's rules decide.
      if (local.wYear != utc.wYear) {
        const TIME_ZONE_INFORMATION* localRules = For(local.wYear);
        if (localRules == nullptr || !SystemTimeToTzSpecificLocalTime(localRules, &utc, &local)) {
          return std::nullopt;
        }
      }
    } else if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
      // A zone without per-year rules, or an instant whose local time the system cannot show.
      return std::nullopt;
    }
    const std::int64_t offset = UnixSeconds(local) - unixSeconds;
    if (offset < std::numeric_limits<std::int32_t>::min() ||
        offset > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(offset);
  }
};

LocalZone::LocalZone() : Zone(new Data) { Zone->Read(); }

LocalZone::~LocalZone() = default;

std::optional<std::int32_t> LocalZone::OffsetWithoutFreeStore(std::int64_t unixSeconds) {
  Data zone;  // plain data, about 1.3 KB, on the stack
  zone.Read();
  return zone.OffsetAt(unixSeconds);
}

calendar::OffsetSpan LocalZone::At(std::int64_t unixSeconds) const {
  const std::optional<std::int32_t> offset = Zone->OffsetAt(unixSeconds);
  const calendar::OffsetSpan alone{offset, unixSeconds, unixSeconds};
  if (!offset) return alone;
  // The offset changes only at the two changes the year's rules name, and where one year's
  // rules give way to the next.
  const std::int64_t year = calendar::CivilFromDays(calendar::FloorDiv(unixSeconds, Day)).Year;
  std::int64_t changes[4] = {calendar::DaysFromCivil(year, 1, 1) * Day,
                             calendar::DaysFromCivil(year + 1, 1, 1) * Day, 0, 0};
  std::size_t count = 2;
  const TIME_ZONE_INFORMATION* rules = Zone->For(static_cast<WORD>(year));
  if (rules == nullptr && Zone->HasCurrent) rules = &Zone->Current;
  if (rules != nullptr && rules->StandardDate.wMonth != 0 && rules->DaylightDate.wMonth != 0) {
    const std::optional<std::int64_t> daylight = ChangeDay(year, rules->DaylightDate);
    const std::optional<std::int64_t> standard = ChangeDay(year, rules->StandardDate);
    if (!daylight || !standard) return alone;
    changes[count++] = *daylight * Day;
    changes[count++] = *standard * Day;
  }
  std::sort(changes, changes + count);
  const calendar::OffsetSpan span = QuietSpan(offset, unixSeconds, changes, changes + count, Margin,
                                              FirstConvertible, LastConvertible);
  if (span.First == span.Last) return alone;
  // Where the system had other rules than these, the ends would likely tell.
  if (Zone->OffsetAt(span.First) != offset || Zone->OffsetAt(span.Last) != offset) return alone;
  return span;
}

void Start() {
  // A missing or failing drive gives an error code, not a dialog box waiting for a user.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  // Taken once, before any file is opened, and kept only if it is a handle of this process
  // now: a value the process was started with that is not valid in it (closed, or not
  // inherited) may be given to a file opened later, and diagnostics would then land there.
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  StandardError = nullptr;
  StandardErrorIsConsole = false;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  SetLastError(NO_ERROR);
  if (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR) {
    StandardError = handle;
    // A console window, not a file or a pipe (where the bytes go as they are).
    DWORD mode = 0;
    StandardErrorIsConsole = GetConsoleMode(handle, &mode) != FALSE;
  }
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // The narrow argv holds the arguments in the ANSI code page, which loses characters; the
  // UTF-16 command line has them all.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

void WriteToStandardError(std::string_view line) {
  // WriteFile, not the C library's stdio: no CR goes in, and the line is one request. A
  // console gets text, which it shows as it is; WriteFile's bytes it would show in its code
  // page, and anything but ASCII garbled.
  if (StandardError == nullptr) return;
  if (StandardErrorIsConsole) {
    static_cast<void>(WriteToConsole(StandardError, line));
  } else {
    static_cast<void>(WriteAll(StandardError, line));
  }
}

Block AllocateBulk(std::size_t bytes) {
  // Committed up front; the system backs each page on its first touch.
  void* const data = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (data == nullptr) NoMemory();
  return Block(static_cast<char*>(data), bytes,
               [](char* block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); });
}

void Exit(int status) { ExitProcess(static_cast<UINT>(status)); }

std::int64_t NowUnixSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // 100-nanosecond intervals since 1601-01-01T00:00:00Z.
  const std::int64_t intervals =
      static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
  return calendar::FloorDiv(intervals, 10'000'000) + FirstConvertible;
}

Result<File> File::OpenForReading(const std::string& path) {
  // Shared for writing too, so that the same path can be opened as the output afterwards.
  const HANDLE handle =
      CreateFileW(PathToOpen(Utf16(path)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenFailure(path);
  return File(Stored(handle), path);
}

Result<File> File::CreateOrTruncate(const std::string& path) {
  // FILE_ATTRIBUTE_NORMAL: not read-only, which is all that mode 0755 means here.
  const HANDLE handle = CreateFileW(PathToOpen(Utf16(path)).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenFailure(path);
  return File(Stored(handle), path);
}

File::File(File&& other) noexcept : Handle(other.Handle), Path(std::move(other.Path)) {
  other.Handle = NoHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (Handle != NoHandle) CloseHandle(Native(Handle));
    Handle = other.Handle;
    Path = std::move(other.Path);
    other.Handle = NoHandle;
  }
  return *this;
}

File::~File() {
  if (Handle != NoHandle) CloseHandle(Native(Handle));
}

Failure File::Fault(const char* operation) const {
  const DWORD code = GetLastError();
  return Failure{std::string(operation) + " " + Path + ": " + Describe(code)};
}

Result<std::size_t> File::Read(char* buffer, std::size_t capacity) {
  DWORD got = 0;
  const auto request = static_cast<DWORD>(std::min(capacity, MaxRequest));
  if (ReadFile(Native(Handle), buffer, request, &got, nullptr)) return std::size_t{got};
  // A pipe whose writer has gone reports its end as an error.
  if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return Fault("read");
}

Outcome File::Write(std::string_view bytes) {
  if (!WriteAll(Native(Handle), bytes)) return Fault("write");
  return std::nullopt;
}

Outcome File::Close() {
  const HANDLE handle = Native(Handle);
  Handle = NoHandle;
  if (!CloseHandle(handle)) return Fault("close");
  return std::nullopt;
}

}  // namespace platform
