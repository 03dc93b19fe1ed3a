// The record writer.
#include "output/writer.h"

#include <algorithm>
#include <cstring>

namespace output {
namespace {

constexpr std::string_view Null = "null";

// A line feed, the timestamp, three semicolons and the longest Port (a sign and 19 digits).
constexpr std::size_t FixedRecordBytes = 1 + MaxTimestampBytes + 3 + 20;

// `value` in [0, 99] without a leading zero.
char* PutUpToTwo(std::uint32_t value, char* out) {
  if (value >= 10) return PutTwoDigits(value, out);
  *out = static_cast<char>('0' + value);
  return out + 1;
}

// `value` in decimal, a minus sign first where it is negative: at most 20 bytes. Values below
// a million, which Ports are, take their digits in pairs.
char* PutInteger(std::int64_t value, char* out) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  if (magnitude >= 1000000) return PutDigits(magnitude, 1, out);
  const auto small = static_cast<std::uint32_t>(magnitude);
  if (small < 100) return PutUpToTwo(small, out);
  if (small < 10000) return PutTwoDigits(small % 100, PutUpToTwo(small / 100, out));
  const std::uint32_t low = small % 10000;
  return PutTwoDigits(low % 100, PutTwoDigits(low / 100, PutUpToTwo(small / 10000, out)));
}

// Copies `size` bytes, from N to 2N of them, in two moves of N bytes that overlap.
template <std::size_t N>
void CopyInTwoMoves(const char* from, std::size_t size, char* out) {
  char head[N], tail[N];
  std::memcpy(head, from, N);
  std::memcpy(tail, from + size - N, N);
  std::memcpy(out, head, N);
  std::memcpy(out + size - N, tail, N);
}

// Copies `text` to `out` and returns its end. Texts of up to 32 bytes, the usual ones, are
// copied in two moves of a fixed size that overlap, without a call.
inline char* PutText(std::string_view text, char* out) {
  const char* const from = text.data();
  const std::size_t size = text.size();
  if (size > 32) {
    std::memcpy(out, from, size);
  } else if (size >= 16) {
    CopyInTwoMoves<16>(from, size, out);
  } else if (size >= 8) {
    CopyInTwoMoves<8>(from, size, out);
  } else if (size >= 4) {
    CopyInTwoMoves<4>(from, size, out);
  } else if (size > 0) {
    // One to three bytes: the first, the middle one and the last, some of them the same.
    const char first = from[0], middle = from[size / 2], last = from[size - 1];
    out[0] = first;
    out[size / 2] = middle;
    out[size - 1] = last;
  }
  return out + size;
}

}  // namespace

RecordWriter::RecordWriter(input::Entries& entries, OffsetLookup offsetAt, BlockAllocator allocate)
    : Entries(entries), Renderer(std::move(offsetAt), entries.Items.size()) {
  // Room for the longest Ip and Name together, and for "null" on top: WriteTo() writes it for
  // an empty Name, so that entry's texts take its Ip and those four bytes.
  std::size_t longestTexts = 0;
  for (const input::Json& entry : entries.Items) {
    const std::size_t texts = entry.Ip.View().size() + entry.Name.View().size();
    longestTexts = std::max(longestTexts, texts);
  }
  longestTexts += Null.size();
  Record = allocate(FixedRecordBytes + longestTexts);
}

Outcome RecordWriter::WriteTo(ByteSink& sink) {
  // Every record is formatted after a line feed; the first is written without it.
  char* const record = Record.data();
  record[0] = '\n';
  char* from = record + 1;
  for (input::Json& entry : Entries.Items) {
    if (entry.Name.View().empty()) entry.Name = input::Text(Null);
    char* p = record + 1;
    p += Renderer.Render(entry.Timestamp, p);
    *p++ = ';';
    p = PutText(entry.Ip.View(), p);
    *p++ = ';';
    p = PutText(entry.Name.View(), p);
    *p++ = ';';
    p = PutInteger(entry.Port, p);
    if (auto failure = sink.Write({from, static_cast<std::size_t>(p - from)})) return failure;
    from = record;
  }
  return std::nullopt;
}

}  // namespace output
