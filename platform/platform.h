// The operating system behind one small interface: files, standard error, clock, local zone.
// posix.cpp and windows.cpp implement it; nothing else includes OS headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulk.h"
#include "calendar.h"
#include "result.h"

namespace platform {

// Process set-up that must come before anything else opens a file and before the first
// diagnostic (POSIX: closed standard streams are opened on the null device; a closed pipe or
// the file-size limit must not kill the process. Windows: standard error is taken as it is
// now, if it is a valid handle, and whether it is a console is settled).
void Start();

// The command line as UTF-8, argument 0 first. argc/argv are used where the platform has no
// better source (Windows reads its UTF-16 command line instead).
std::vector<std::string> Arguments(int argc, char** argv);

// Hands `line` to standard error in one write request; the result is not examined. Where
// standard error is closed, the line goes nowhere: never into a file opened by File. The bytes
// go as they are, but to a Windows console as UTF-16 text (bytes that are not UTF-8 as U+FFFD),
// which it shows as it is.
void WriteToStandardError(std::string_view line);

// A large block for data written once from front to back, in huge pages where the system has
// them. Where memory runs out, as operator new: the new handler, or else std::bad_alloc.
Block AllocateBulk(std::size_t bytes);

// Ends the process at once with `status`, without closing files or running destructors.
[[noreturn]] void Exit(int status);

// Seconds since 1970-01-01T00:00:00Z, now.
std::int64_t NowUnixSeconds();

// The local time zone as the platform has it when this is made: TZ and the zone files the C
// library reads on POSIX, the system's zone settings with their rules for each year on
// Windows.
class LocalZone {
 public:
  LocalZone();
  ~LocalZone();
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

  // The offset from UTC in seconds (east positive) in force at `unixSeconds`, exactly as the
  // platform converts that instant, or nothing where it has no answer; and the seconds
  // around it over which the same answer holds (the instant alone where the zone data does
  // not tell).
  calendar::OffsetSpan At(std::int64_t unixSeconds) const;

  // The offset that At() gives for `unixSeconds`, asked of the zone as the platform has it now,
  // without a LocalZone. Takes no memory from the free store: for the line that says memory ran
  // out, which may come while a LocalZone is being made.
  static std::optional<std::int32_t> OffsetWithoutFreeStore(std::int64_t unixSeconds);

 private:
  struct Data;
  std::unique_ptr<Data> Zone;
};

// An open file. Failure texts name the operation and the path as given: "read PATH: WHY".
class File {
 public:
  // An existing file, for reading only. Fails with "open PATH: WHY".
  static Result<File> OpenForReading(const std::string& path);
  // Creates the file (permission bits 0755) or truncates it, for writing only.
  // Fails with "open PATH: WHY".
  static Result<File> CreateOrTruncate(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes silently if Close() was not called

  // Reads up to `capacity` bytes; 0 means the end of the stream. Interrupted calls are
  // retried. Fails with "read PATH: WHY".
  Result<std::size_t> Read(char* buffer, std::size_t capacity);
  // Writes all of `bytes` in one request where the system takes it whole; short writes are
  // completed and interrupted calls retried. Fails with "write PATH: WHY".
  [[nodiscard]] Outcome Write(std::string_view bytes);
  // Fails with "close PATH: WHY".
  [[nodiscard]] Outcome Close();

 private:
  File(std::intptr_t handle, std::string path) : Handle(handle), Path(std::move(path)) {}
  Failure Fault(const char* operation) const;  // from the last OS error

  std::intptr_t Handle;
  std::string Path;
};

}  // namespace platform
