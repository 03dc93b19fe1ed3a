// floor: the least work a conversion can do, to measure logconv against.
//
// Usage:
//   floor read EXPORT                    reads the export whole into one buffer, nothing else
//   floor write EXPORT LENGTHS OUTPUT    also creates OUTPUT and writes one record per length,
//                                        each in its own write request, taking the bytes from
//                                        the held export
//   floor lengths RECORDS LENGTHS        (untimed set-up) stores the length of each write
//                                        logconv made to produce RECORDS
//
// LENGTHS holds one LEB128 number per record. The timed modes do no more than the reads and
// the per-record writes that every conversion of the export must do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/platform.h"

namespace {

struct Bytes {
  std::unique_ptr<char[]> Data;
  std::size_t Size = 0;
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "floor: %s\n", why.c_str());
  std::exit(1);
}

// The whole file in one buffer, read in as few requests as the system allows.
Bytes ReadWhole(const std::string& path) {
  auto file = platform::File::OpenForReading(path);
  if (!file.Ok()) Fail(file.FailureText());
  Bytes bytes;
  // A regular file's size, so that one buffer takes it; a pipe's buffer grows as it fills.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  std::size_t capacity = error ? std::size_t{1} << 16 : static_cast<std::size_t>(size) + 1;
  bytes.Data.reset(new char[capacity]);
  for (;;) {
    if (bytes.Size == capacity) {
      std::unique_ptr<char[]> grown(new char[capacity * 2]);
      std::memcpy(grown.get(), bytes.Data.get(), bytes.Size);
      bytes.Data = std::move(grown);
      capacity *= 2;
    }
    auto got = file.Value().Read(bytes.Data.get() + bytes.Size, capacity - bytes.Size);
    if (!got.Ok()) Fail(got.FailureText());
    if (got.Value() == 0) break;
    bytes.Size += got.Value();
  }
  static_cast<void>(file.Value().Close());
  return bytes;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True where `at` begins a rendered timestamp, YYYY-MM-DDTHH:MM:SS.
bool StartsRecord(std::string_view text, std::size_t at) {
  static constexpr std::string_view Pattern = "0000-00-00T00:00:00";
  if (text.size() - at < Pattern.size()) return false;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    const char c = text[at + i];
    if (Pattern[i] == '0' ? !IsDigit(c) : c != Pattern[i]) return false;
  }
  return true;
}

void PutLength(std::string& out, std::uint64_t length) {
  do {
    const auto low = static_cast<unsigned char>(length & 0x7F);
    length >>= 7;
    out += static_cast<char>(length != 0 ? low | 0x80 : low);
  } while (length != 0);
}

// Each record after the first went out as a line feed followed by its fields. A line feed
// inside a name does not start a record: one does only where a timestamp follows.
int StoreLengths(const std::string& recordsPath, const std::string& lengthsPath) {
  const Bytes records = ReadWhole(recordsPath);
  const std::string_view text(records.Data.get(), records.Size);
  std::string lengths;
  std::size_t begin = 0;
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && StartsRecord(text, at + 1)) {
      PutLength(lengths, at - begin);
      ++count;
      begin = at;
    }
  }
  if (!text.empty()) {
    PutLength(lengths, text.size() - begin);
    ++count;
  }
  auto file = platform::File::CreateOrTruncate(lengthsPath);
  if (!file.Ok()) Fail(file.FailureText());
  if (auto failure = file.Value().Write(lengths)) Fail(failure->Text);
  if (auto failure = file.Value().Close()) Fail(failure->Text);
  std::fprintf(stderr, "floor: %zu records, %zu bytes\n", count, text.size());
  return 0;
}

int WriteRecords(const std::string& exportPath, const std::string& lengthsPath,
                 const std::string& outputPath) {
  const Bytes exportBytes = ReadWhole(exportPath);
  const Bytes lengths = ReadWhole(lengthsPath);
  if (exportBytes.Size == 0) Fail("the export is empty");
  auto output = platform::File::CreateOrTruncate(outputPath);
  if (!output.Ok()) Fail(output.FailureText());
  std::size_t from = 0;
  std::uint64_t length = 0;
  int shift = 0;
  for (std::size_t i = 0; i < lengths.Size; ++i) {
    const auto byte = static_cast<unsigned char>(lengths.Data[i]);
    length |= std::uint64_t{byte & 0x7Fu} << shift;
    shift += 7;
    if ((byte & 0x80) != 0) continue;
    // Bytes of the same count; which bytes does not matter to the cost of the write.
    if (from + length > exportBytes.Size) from = 0;
    const std::size_t size = static_cast<std::size_t>(length);
    static_cast<void>(output.Value().Write({exportBytes.Data.get() + from, size}));
    from += size;
    length = 0;
    shift = 0;
  }
  if (auto failure = output.Value().Close()) Fail(failure->Text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && argc == 3) {
    const Bytes exportBytes = ReadWhole(argv[2]);
    return exportBytes.Size > 0 ? 0 : 1;
  }
  if (mode == "write" && argc == 5) return WriteRecords(argv[2], argv[3], argv[4]);
  if (mode == "lengths" && argc == 4) return StoreLengths(argv[2], argv[3]);
  std::fprintf(stderr,
               "Usage: %s read EXPORT | write EXPORT LENGTHS OUTPUT | lengths RECORDS LENGTHS\n",
               argv[0]);
  return 2;
}
