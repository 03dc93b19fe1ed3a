// Matching keys to fields, and the storage behind the texts of an entry list.
#include "input/json.h"

#include <algorithm>
#include <cstdint>

namespace input {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `key` equals the lower-case ASCII `name` under simple case folding.
bool FoldEquals(std::string_view key, std::string_view name) {
  std::size_t k = 0;
  for (const char n : name) {
    if (k >= key.size()) return false;
    if (AsciiLower(key[k]) == n) {
      ++k;
    } else if (n == 's' && key.substr(k, 2) == "\xC5\xBF") {  // U+017F long s
      k += 2;
    } else {
      return false;
    }
  }
  return k == key.size();
}

}  // namespace

Field MatchFolded(std::string_view key) {
  switch (key.size()) {
    case 2:
      if (FoldEquals(key, "ip")) return Field::Ip;
      break;
    case 4:
      if (FoldEquals(key, "name")) return Field::Name;
      if (FoldEquals(key, "port")) return Field::Port;
      break;
    case 9:
    case 10:
      if (FoldEquals(key, "timestamp")) return Field::Timestamp;
      break;
    default:
      break;
  }
  return Field::None;
}

Text Entries::KeepLong(std::string_view bytes) {
  LongViews.push_back(bytes);
  Text text;
  text.Data = reinterpret_cast<const char*>(&LongViews.back());
  text.Size = Text::LongSize;
  return text;
}

void Entries::NewChunk(Pool& pool, std::size_t leastBytes) {
  // Chunks for short texts double from a few KiB; those for long ones are as large as the last.
  pool.ChunkBytes = &pool == &Large || pool.ChunkBytes == LastChunkBytes
                        ? LastChunkBytes
                        : std::max(FirstChunkBytes, 2 * pool.ChunkBytes);
  Chunks.push_back(Allocate(std::max(leastBytes, pool.ChunkBytes)));
  pool.Start = Chunks.back().data();
  pool.Free = pool.Start;
  pool.FreeBytes = Chunks.back().size();
}

}  // namespace input
