// logconv: converts a JSON export of log entries into semicolon-separated records.
//
// Usage: logconv FILE.json OUTPUT.csv. Progress, the count and any failure go to standard
// error as "YYYY/MM/DD HH:MM:SS message" lines; the exit status is 0 after a complete run
// and 1 after any failure.
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "calendar.h"
#include "input/reader.h"
#include "output/writer.h"
#include "platform/platform.h"

namespace {

// Whether Zone() has been made: the out-of-memory line must not be the one to make it.
bool ZoneMade = false;

// The local zone, read once, at the start of the run.
const platform::LocalZone& Zone() {
  static const platform::LocalZone zone;
  ZoneMade = true;
  return zone;
}

// Room for the date-and-time prefix of a diagnostic line.
constexpr std::size_t PrefixCapacity = 64;

// Writes the prefix of a diagnostic line, "YYYY/MM/DD HH:MM:SS " in local time, to `buffer`
// (PrefixCapacity bytes) and returns its length. Takes no memory from the free store, so that
// it can say that memory ran out; should that happen while the zone is being made, the
// platform is asked for the offset on its own.
std::size_t WritePrefix(char* buffer) {
  const std::int64_t now = platform::NowUnixSeconds();
  const std::optional<std::int32_t> offset =
      ZoneMade ? Zone().At(now).Offset : platform::LocalZone::OffsetWithoutFreeStore(now);
  const calendar::CivilTime t = calendar::ToCivil(now, offset.value_or(0));
  const int length =
      std::snprintf(buffer, PrefixCapacity, "%04lld/%02d/%02d %02d:%02d:%02d ",
                    static_cast<long long>(t.Year), t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return static_cast<std::size_t>(length);
}

// One diagnostic line: the local date and time, the message, and a line feed unless the
// message ends with one, in a single write.
void Log(std::string_view message) {
  char prefix[PrefixCapacity];
  std::string line(prefix, WritePrefix(prefix));
  line += message;
  if (line.back() != '\n') line += '\n';
  platform::WriteToStandardError(line);
}

[[noreturn]] void Fatal(std::string_view message) {
  Log(message);
  platform::Exit(1);
}

// The new handler, and the end of every run that cannot get memory. Nothing here may take
// memory from the free store, nor throw: the runtime's reserve for exceptions may never
// have been made.
[[noreturn]] void OutOfMemory() {
  constexpr std::string_view Message = "out of memory\n";
  char line[PrefixCapacity + Message.size()];
  const std::size_t length = WritePrefix(line);
  std::memcpy(line + length, Message.data(), Message.size());
  platform::WriteToStandardError({line, length + Message.size()});
  platform::Exit(1);
}

class ExportSource : public input::ByteSource {
 public:
  explicit ExportSource(platform::File& file) : File(file) {}
  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    return File.Read(buffer, capacity);
  }

 private:
  platform::File& File;
};

class OutputSink : public output::ByteSink {
 public:
  explicit OutputSink(platform::File& file) : File(file) {}
  Outcome Write(std::string_view bytes) override { return File.Write(bytes); }

 private:
  platform::File& File;
};

// The run in its fixed order; any failure ends the process in Fatal.
int Run(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) {
    Fatal("Usage: " + (arguments.empty() ? std::string() : arguments[0]) +
          " FILE.json\n OUTPUT.csv");
  }
  const std::string& exportPath = arguments[1];
  const std::string& outputPath = arguments[2];

  auto exportFile = platform::File::OpenForReading(exportPath);
  if (!exportFile.Ok()) Fatal(exportFile.FailureText());
  Log("processing...");

  ExportSource source(exportFile.Value());
  auto entries = input::ReadEntries(source, platform::AllocateBulk);
  if (!entries.Ok()) Fatal(entries.FailureText());

  // Made before the output is created: if memory runs out, the output stays untouched.
  output::RecordWriter writer(entries.Value(),
                              [](std::int64_t unixSeconds) { return Zone().At(unixSeconds); });
  auto outputFile = platform::File::CreateOrTruncate(outputPath);
  if (!outputFile.Ok()) Fatal(outputFile.FailureText());
  OutputSink sink(outputFile.Value());
  if (auto failure = writer.WriteTo(sink)) Fatal(failure->Text);
  Log(std::to_string(entries.Value().Items.size()) + " log entries wrote\n");

  if (auto failure = outputFile.Value().Close()) Fatal(failure->Text);
  // Closing the export cannot lose anything; its result is not examined.
  static_cast<void>(exportFile.Value().Close());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::Start();
  // From here on, memory that runs out ends the run with "out of memory" (an export larger
  // than the process may have is a failure, not a crash), even before the first argument
  // is copied.
  std::set_new_handler(OutOfMemory);
  static_cast<void>(Zone());  // read once, now, for every line and record of the run
  try {
    return Run(platform::Arguments(argc, argv));
  } catch (const std::bad_alloc&) {
    // An array size beyond what can be asked for at all, which the new handler never sees.
    OutOfMemory();
  }
}
