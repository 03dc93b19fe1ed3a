// The log entry record, the list of entries read from one export, and the room their texts take.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bulk.h"
#include "input/decode.h"

namespace input {

// UTF-8 bytes owned by an entry list (or static). Twelve bytes, so that a record stays at
// thirty-six: the size is 32 bits, and a longer text points at a view its list's TextStore keeps.
#pragma pack(push, 4)
class Text {
 public:
  Text() = default;
  // `bytes` must outlive the Text and be shorter than 4 GiB - 1; TextStore::Keep takes any.
  explicit Text(std::string_view bytes)
      : Data(bytes.data()), Size(static_cast<std::uint32_t>(bytes.size())) {}

  std::string_view View() const {
    if (Size != LongSize) return {Data, Size};
    std::string_view longView;
    std::memcpy(&longView, Data, sizeof longView);
    return longView;
  }

 private:
  friend class TextStore;
  static constexpr std::uint32_t LongSize = 0xFFFFFFFF;  // Data points at a string_view

  const char* Data = "";
  std::uint32_t Size = 0;
};
#pragma pack(pop)

// The fields of a record, as an export's keys name them.
enum class Field : std::uint8_t { None, Ip, Name, Port, Timestamp };

// The most bytes a decoded key that names a field of `name` can have under simple case folding:
// a long s (two bytes) may stand for each s, and every other letter folds from one byte.
constexpr std::size_t LongestKeyFor(std::string_view name) {
  std::size_t bytes = 0;
  for (const char c : name) bytes += (c | 0x20) == 's' ? 2 : 1;
  return bytes;
}

// Each field's name, as keys spell it, and its type, as kind faults give it.
struct FieldName {
  Field Id;
  std::string_view Name;
  std::string_view Type;
  std::size_t LongestKey = LongestKeyFor(Name);
};
inline constexpr std::array<FieldName, 4> FieldNames = {
    {{Field::Ip, "Ip", "string"},
     {Field::Name, "Name", "string"},
     {Field::Port, "Port", "int64"},
     {Field::Timestamp, "Timestamp", "float32"}}};
// Keys are matched under folding as names of ASCII letters.
static_assert(std::all_of(FieldNames.begin(), FieldNames.end(), [](const FieldName& field) {
  return std::all_of(field.Name.begin(), field.Name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}));
// The most characters a field's name has.
inline constexpr std::size_t LongestFieldName =
    std::max_element(FieldNames.begin(), FieldNames.end(), [](const auto& a, const auto& b) {
      return a.Name.size() < b.Name.size();
    }) -> Name.size();

// The field a decoded key names, exactly or under simple case folding (ASCII letters without
// regard to case, and U+017F long s for s): the same, as no two names fold alike.
Field MatchKey(std::string_view key);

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

  std::size_t size() const { return Count; }
  // Appends a record of zero values.
  Json& emplace_back() {
    if (Next == Limit) NewSegment();
    ++Count;
    return *new (Next++) Json();
  }

  // The records in order; each segment holds one at least.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Json;
    using difference_type = std::ptrdiff_t;
    using pointer = Json*;
    using reference = Json&;
    Iterator(const JsonList* list, std::size_t segment) : List(list), Segment(segment) { Enter(); }
    Json& operator*() const { return *Item; }
    Json* operator->() const { return Item; }
    Iterator& operator++() {
      if (++Item == SegmentEnd) {
        ++Segment;
        Enter();
      }
      return *this;
    }
    bool operator==(const Iterator& other) const { return Item == other.Item; }

   private:
    void Enter() {
      const std::size_t segments = List->Segments.size();
      Item = Segment == segments ? nullptr : List->Segments[Segment].First();
      SegmentEnd = Segment == segments       ? nullptr
                   : Segment + 1 == segments ? List->Next
                                             : List->Segments[Segment].End();
    }
    const JsonList* List;
    std::size_t Segment;
    Json* Item = nullptr;
    Json* SegmentEnd = nullptr;
  };
  Iterator begin() { return {this, 0}; }
  Iterator end() { return {this, Segments.size()}; }

 private:
  static constexpr std::size_t FirstBytes = std::size_t{4} << 10;
  static constexpr std::size_t LastBytes = std::size_t{2} << 20;

  // A block of records; full, to its End(), once it is not the last.
  struct Segment {
    Block Memory;
    Json* First() const { return reinterpret_cast<Json*>(Memory.data()); }
    Json* End() const { return First() + Memory.size() / sizeof(Json); }
  };

  // Opens a segment after the last, full one, twice its size, to at most LastBytes.
  void NewSegment() {
    const std::size_t request =
        Segments.empty() ? FirstBytes : std::min(2 * Segments.back().Memory.size(), LastBytes);
    Segments.push_back({Allocate(request)});
    Next = Segments.back().First();
    Limit = Segments.back().End();
  }

  BlockAllocator Allocate;
  std::vector<Segment> Segments;
  std::size_t Count = 0;
  Json* Next = nullptr;   // where the next record goes, in the last segment
  Json* Limit = nullptr;  // the end of the last segment's room
};

// The sizes of the blocks a TextStore takes: those that texts share, and the room from which a
// text takes a block of its own instead. No more room than a shared block has can be asked for
// its own, so that any text that asks for less fits a new shared block; and more than an empty
// text asks for, so that a text of its own block has a byte at least.
struct TextBlockSizes {
  std::size_t SharedBlockBytes = std::size_t{2} << 20;
  std::size_t OwnBlockBytes = std::size_t{64} << 10;
};

// The decoded texts of an entry list. The whole of its rule: a text goes into what is left of
// the current shared block (SharedBlockBytes) where room for the most it can decode to fits
// there (RoomToDecode), or else room for its measured size does; failing both, it opens a new
// shared block if that room is under OwnBlockBytes, and takes a block of its own of that room
// otherwise. Only the bytes it decodes to stay taken in a shared block. A text stored into a
// Text first gives back the room that Text alone holds: its block of its own, whatever was
// stored since, or its bytes at the end of the shared block where it is still the last there
// (a text with others after it keeps its room). From 4 GiB - 1 bytes on, a Text points at a
// view of its bytes that the store keeps.
class TextStore {
 public:
  explicit TextStore(BlockAllocator allocate, TextBlockSizes sizes = {})
      : Allocate(allocate), Sizes(sizes) {
    assert(Sizes.OwnBlockBytes > RoomToDecode(0) && Sizes.OwnBlockBytes <= Sizes.SharedBlockBytes);
  }

  // Decodes `raw`, the bytes of a sound JSON string with DecodeSlack readable bytes after them,
  // into `text`, in place of what it held.
  void Store(Text& text, std::string_view raw) {
    if (text.Size != 0) GiveBack(text);  // an empty text holds no room
    if (RoomToDecode(raw.size()) > SharedLeft()) return StoreMeasured(text, raw);
    PlaceShared(text, DecodeString(raw, SharedFree));
  }

  // A text of `size` bytes at `bytes`, which must outlive the store: a Text itself below
  // 4 GiB - 1, a view the store keeps from there on.
  Text Keep(const char* bytes, std::size_t size) {
    return size < Text::LongSize ? Text({bytes, size}) : KeepLong(bytes, size);
  }

 private:
  void StoreMeasured(Text& text, std::string_view raw);
  Text KeepLong(const char* bytes, std::size_t size);
  void GiveBack(const Text& text);
  std::size_t SharedLeft() const { return static_cast<std::size_t>(SharedEnd - SharedFree); }
  // Takes the `size` bytes at SharedFree, decoded there, for `text`.
  void PlaceShared(Text& text, std::size_t size) {
    char* const bytes = SharedFree;
    SharedFree += size;
    LastShared = {&text, size};
    text = Keep(bytes, size);
  }

  BlockAllocator Allocate;
  TextBlockSizes Sizes;
  std::vector<Block> SharedBlocks;
  std::unordered_map<const Text*, Block> OwnBlocks;  // by the Text that holds each
  char* SharedFree = nullptr;  // the unused room of the last shared block, up to SharedEnd
  char* SharedEnd = nullptr;
  struct {
    const Text* Into;
    std::size_t Size;
  } LastShared{nullptr, 0};                // the text stored last in the last shared block
  std::deque<std::string_view> LongViews;  // for texts of 4 GiB - 1 bytes and more
};

// The entries of one export, in export order, with the bytes their texts refer to.
struct Entries {
  explicit Entries(BlockAllocator allocate = AllocateBlock, TextBlockSizes textBlocks = {})
      : Items(allocate), Texts(allocate, textBlocks) {}

  JsonList Items;
  TextStore Texts;
};

}  // namespace input
