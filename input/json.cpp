// Storage behind the texts of an entry list.
#include "input/json.h"

#include <algorithm>
#include <cstdint>

namespace input {

Text Entries::KeepLong(std::string_view bytes) {
  LongViews.push_back(bytes);
  Text text;
  text.Data = reinterpret_cast<const char*>(&LongViews.back());
  text.Size = Text::LongSize;
  return text;
}

char* Entries::Reserve(std::size_t maxBytes) {
  if (maxBytes > FreeBytes) {
    // Chunks double from a few KiB.
    ChunkBytes = ChunkBytes == 0 ? FirstChunkBytes : std::min(2 * ChunkBytes, LastChunkBytes);
    Held.push_back(Allocate(std::max(maxBytes, ChunkBytes)));
    Free = Held.back().data();
    FreeBytes = Held.back().size();
  }
  return Free;
}

Text Entries::Commit(char* begin, std::size_t usedBytes) {
  Free = begin + usedBytes;
  FreeBytes -= usedBytes;
  return Keep({begin, usedBytes});
}

void Entries::Relocate(const char* oldBegin, std::size_t size, const char* newBegin) {
  const auto begin = reinterpret_cast<std::uintptr_t>(oldBegin);
  auto follow = [&](const char* data) {
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    return address >= begin && address - begin < size ? newBegin + (address - begin) : data;
  };
  for (Json& entry : Items) {
    if (entry.Ip.Size != Text::LongSize) entry.Ip.Data = follow(entry.Ip.Data);
    if (entry.Name.Size != Text::LongSize) entry.Name.Data = follow(entry.Name.Data);
  }
  for (std::string_view& view : LongViews) view = {follow(view.data()), view.size()};
}

}  // namespace input
