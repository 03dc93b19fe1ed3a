// The log entry record and the list of entries read from one export.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace input {

// UTF-8 bytes owned by an entry list (or static). Twelve bytes, so that a record stays at
// forty: the size is 32 bits, and a longer text points at a view kept by its list.
#pragma pack(push, 4)
class Text {
 public:
  Text() = default;
  // `bytes` must outlive the Text and be shorter than 4 GiB; Entries::Keep has no such limit.
  explicit Text(std::string_view bytes)
      : Data(bytes.data()), Size(static_cast<std::uint32_t>(bytes.size())) {}

  std::string_view View() const {
    if (Size != LongSize) return {Data, Size};
    std::string_view longView;
    std::memcpy(&longView, Data, sizeof longView);
    return longView;
  }
  bool Empty() const { return Size == 0; }

 private:
  friend class Entries;
  static constexpr std::uint32_t LongSize = 0xFFFFFFFF;  // Data points at a string_view

  const char* Data = "";
  std::uint32_t Size = 0;
};
#pragma pack(pop)

// One log entry. A field the export does not set keeps its zero value.
struct Json {
  Text Ip;
  Text Name;
  std::int64_t Port = 0;
  float Timestamp = 0;  // Unix seconds, single precision as stored
};

// The entries of one export, in export order, with the bytes their texts refer to.
class Entries {
 public:
  Entries() = default;
  Entries(Entries&&) = default;
  Entries& operator=(Entries&&) = default;

  std::deque<Json> Items;  // a deque grows without copying what it holds

  // A Text for `bytes`, which must outlive this list (they belong to it, or are static).
  Text Keep(std::string_view bytes) {
    return bytes.size() < Text::LongSize ? Text(bytes) : KeepLong(bytes);
  }
  // Room for `maxBytes` of decoded text that lives as long as this list; Commit() the part
  // used before the next Reserve().
  char* Reserve(std::size_t maxBytes);
  Text Commit(char* begin, std::size_t usedBytes);
  // Takes ownership of the export's bytes, which texts may refer to.
  void Hold(std::unique_ptr<char[]> bytes) { Held.push_back(std::move(bytes)); }
  // After `size` bytes moved from oldBegin to newBegin, texts that referred to them follow.
  void Relocate(const char* oldBegin, std::size_t size, const char* newBegin);

 private:
  static constexpr std::size_t ChunkBytes = 64 * 1024;

  Text KeepLong(std::string_view bytes);

  std::vector<std::unique_ptr<char[]>> Held;  // the export, then chunks of decoded text
  std::deque<std::string_view> LongViews;     // for texts of 4 GiB and more
  char* Free = nullptr;                       // unused room in the last chunk
  std::size_t FreeBytes = 0;
};

}  // namespace input
