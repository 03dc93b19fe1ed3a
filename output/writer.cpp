// The record writer.
#include "output/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace output {
namespace {

constexpr std::string_view Null = "null";

// A line feed, the timestamp, three semicolons and the longest Port (a sign and 19 digits).
constexpr std::size_t FixedRecordBytes = 1 + MaxTimestampBytes + 3 + 20;

}  // namespace

RecordWriter::RecordWriter(input::Entries& entries, OffsetLookup offsetAt)
    : Entries(entries), Renderer(std::move(offsetAt)) {
  std::size_t longestTexts = 0;
  for (const input::Json& entry : entries.Items) {
    const std::size_t name = entry.Name.Empty() ? Null.size() : entry.Name.View().size();
    longestTexts = std::max(longestTexts, entry.Ip.View().size() + name);
  }
  Record.reset(new char[FixedRecordBytes + longestTexts]);
}

Outcome RecordWriter::WriteTo(ByteSink& sink) {
  bool first = true;
  for (input::Json& entry : Entries.Items) {
    if (entry.Name.Empty()) entry.Name = input::Text(Null);
    const std::string_view ip = entry.Ip.View();
    const std::string_view name = entry.Name.View();
    char* const record = Record.get();
    char* p = record;
    if (!first) *p++ = '\n';
    first = false;
    p += Renderer.Render(entry.Timestamp, p);
    *p++ = ';';
    std::memcpy(p, ip.data(), ip.size());
    p += ip.size();
    *p++ = ';';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = ';';
    p = std::to_chars(p, p + 20, entry.Port).ptr;
    if (auto failure = sink.Write({record, static_cast<std::size_t>(p - record)})) {
      return failure;
    }
  }
  return std::nullopt;
}

}  // namespace output
