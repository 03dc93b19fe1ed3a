// The log entry record and the list of entries read from one export.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "bulk.h"

namespace input {

// UTF-8 bytes owned by an entry list (or static). Twelve bytes, so that a record stays at
// thirty-six: the size is 32 bits, and a longer text points at a view kept by its list.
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

// The fields of a record, as an export's keys name them.
enum class Field { None, Ip, Name, Port, Timestamp };

// The field a decoded key names under simple case folding (ASCII case, and U+017F long s for s).
Field MatchFolded(std::string_view key);

// The field a decoded key names: exactly, or failing that under simple case folding.
inline Field MatchKey(std::string_view key) {
  // Only these lengths can name a field: folding keeps ASCII letters one byte long, and the
  // one other letter in the names' orbits, the long s, is two.
  switch (key.size()) {
    case 2:
      if (key == "Ip") return Field::Ip;
      break;
    case 4:
      if (key == "Name") return Field::Name;
      if (key == "Port") return Field::Port;
      break;
    case 9:
      if (key == "Timestamp") return Field::Timestamp;
      break;
    case 10:
      break;
    default:
      return Field::None;
  }
  return MatchFolded(key);
}

// One log entry. A field the export does not set keeps its zero value. Packed to four bytes,
// so that a million records take 36 MB rather than 40.
#pragma pack(push, 4)
struct Json {
  Text Ip;
  Text Name;
  std::int64_t Port = 0;
  float Timestamp = 0;  // Unix seconds, single precision as stored
};
#pragma pack(pop)
static_assert(sizeof(Json) == 36);

// The records of a list in order, in blocks that never move once filled. Blocks grow from a few
// KiB to 2 MiB, or are as large as the allocator hands them out.
class JsonList {
 public:
  explicit JsonList(BlockAllocator allocate) : Allocate(allocate) {}
  JsonList(JsonList&& other) noexcept
      : Allocate(other.Allocate),
        Segments(std::move(other.Segments)),
        Count(std::exchange(other.Count, 0)) {}
  JsonList& operator=(JsonList&& other) noexcept {
    Allocate = other.Allocate;
    Segments = std::move(other.Segments);
    Count = std::exchange(other.Count, 0);
    return *this;
  }

  std::size_t size() const { return Count; }
  Json& operator[](std::size_t i) {
    std::size_t segment = 0;
    for (; i >= Segments[segment].Count; ++segment) i -= Segments[segment].Count;
    return Segments[segment].At(i);
  }
  // Appends a record of zero values.
  Json& emplace_back() {
    if (Segments.empty() || Segments.back().Full()) {
      const std::size_t request =
          Segments.empty() ? FirstBytes : std::min(2 * Segments.back().Memory.size(), LastBytes);
      Segments.push_back({Allocate(request), 0});
    }
    Segment& last = Segments.back();
    ++Count;
    return *new (&last.At(last.Count++)) Json();
  }

  template <class Item>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Json;
    using difference_type = std::ptrdiff_t;
    using pointer = Item*;
    using reference = Item&;
    Iterator(const JsonList* list, std::size_t segment, std::size_t index)
        : List(list), SegmentIndex(segment), Index(index) {}
    Item& operator*() const { return List->Segments[SegmentIndex].At(Index); }
    Item* operator->() const { return &**this; }
    Iterator& operator++() {
      if (++Index == List->Segments[SegmentIndex].Count) {
        ++SegmentIndex;
        Index = 0;
      }
      return *this;
    }
    bool operator==(const Iterator& other) const {
      return SegmentIndex == other.SegmentIndex && Index == other.Index;
    }

   private:
    const JsonList* List;
    std::size_t SegmentIndex;
    std::size_t Index;
  };
  Iterator<Json> begin() { return {this, 0, 0}; }
  Iterator<Json> end() { return {this, Segments.size(), 0}; }
  Iterator<const Json> begin() const { return {this, 0, 0}; }
  Iterator<const Json> end() const { return {this, Segments.size(), 0}; }

 private:
  static constexpr std::size_t FirstBytes = std::size_t{4} << 10;
  static constexpr std::size_t LastBytes = std::size_t{2} << 20;

  struct Segment {
    Block Memory;
    std::size_t Count;
    Json& At(std::size_t i) const { return reinterpret_cast<Json*>(Memory.data())[i]; }
    bool Full() const { return Count == Memory.size() / sizeof(Json); }
  };

  BlockAllocator Allocate;
  std::vector<Segment> Segments;
  std::size_t Count = 0;
};

// The entries of one export, in export order, with the bytes their texts refer to.
class Entries {
 public:
  explicit Entries(BlockAllocator allocate = AllocateBlock) : Items(allocate), Allocate(allocate) {}
  Entries(Entries&&) = default;
  Entries& operator=(Entries&&) = default;

  JsonList Items;

  // A Text for `bytes`, which must outlive this list (they belong to it, or are static).
  Text Keep(std::string_view bytes) {
    return bytes.size() < Text::LongSize ? Text(bytes) : KeepLong(bytes);
  }
  // Room for `maxBytes` of text that lives as long as this list; Commit() the part used before
  // the next Reserve(). Asking again before that keeps the room where it is, if it fits.
  char* Reserve(std::size_t maxBytes) {
    Pool& pool = maxBytes < LargeBytes ? Small : Large;
    if (maxBytes > pool.FreeBytes) NewChunk(pool, maxBytes);
    return pool.Free;
  }
  Text Commit(char* begin, std::size_t usedBytes) {
    Pool& pool = begin == Small.Free ? Small : Large;
    pool.Free = begin + usedBytes;
    pool.FreeBytes -= usedBytes;
    return Keep({begin, usedBytes});
  }
  // Takes back the room of `text` where it was the last one committed, for what replaces it.
  void Release(const Text& text) {
    const std::string_view bytes = text.View();
    for (Pool* pool : {&Small, &Large}) {
      if (!bytes.empty() && bytes.data() + bytes.size() == pool->Free &&
          bytes.data() >= pool->Start) {
        pool->Free -= bytes.size();
        pool->FreeBytes += bytes.size();
      }
    }
  }

 private:
  static constexpr std::size_t FirstChunkBytes = std::size_t{4} << 10;
  static constexpr std::size_t LastChunkBytes = std::size_t{2} << 20;
  // Texts this long and longer fill chunks of their own, so that the short texts of the
  // entries between them do not leave each one a chunk with its room cut just too short.
  static constexpr std::size_t LargeBytes = std::size_t{64} << 10;

  // Where the texts of one size go: the unused room of their last chunk.
  struct Pool {
    char* Start = nullptr;  // the last chunk
    char* Free = nullptr;
    std::size_t FreeBytes = 0;
    std::size_t ChunkBytes = 0;  // asked for the last chunk
  };

  Text KeepLong(std::string_view bytes);
  void NewChunk(Pool& pool, std::size_t leastBytes);

  BlockAllocator Allocate;
  std::vector<Block> Chunks;               // where texts are kept
  std::deque<std::string_view> LongViews;  // for texts of 4 GiB and more
  Pool Small;
  Pool Large;
};

}  // namespace input
