// The record writer.
#include "output/writer.h"

#include <charconv>
#include <cstring>
#include <string>

namespace output {

Outcome WriteRecords(ByteSink& sink, input::Entries& entries, const OffsetLookup& offsetAt) {
  static constexpr char Null[] = "null";
  TimestampRenderer renderer(offsetAt);
  std::string record;  // reused: it grows to the longest record and stays there
  bool first = true;
  for (input::Json& entry : entries.Items) {
    if (entry.Name.Empty()) entry.Name = input::Text(Null);
    const std::string_view ip = entry.Ip.View();
    const std::string_view name = entry.Name.View();
    const std::size_t most = 1 + MaxTimestampBytes + ip.size() + name.size() + 3 + 20;
    if (record.size() < most) record.resize(most);
    char* p = record.data();
    if (!first) *p++ = '\n';
    first = false;
    p += renderer.Render(entry.Timestamp, p);
    *p++ = ';';
    std::memcpy(p, ip.data(), ip.size());
    p += ip.size();
    *p++ = ';';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = ';';
    p = std::to_chars(p, record.data() + record.size(), entry.Port).ptr;
    if (auto failure = sink.Write({record.data(), static_cast<std::size_t>(p - record.data())})) {
      return failure;
    }
  }
  return std::nullopt;
}

}  // namespace output
