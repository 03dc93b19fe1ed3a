// Matching keys to fields, and the storage behind the texts of an entry list.
#include "input/json.h"

namespace input {
namespace {

// Whether `key` equals `name`, a name of letters, under simple case folding.
bool FoldEquals(std::string_view key, std::string_view name) {
  // A byte ORed with 0x20 is a letter's small form only where it is that letter, small or
  // capital.
  std::size_t k = 0;
  for (const char n : name) {
    const char lower = static_cast<char>(n | 0x20);
    if (k < key.size() && (key[k] | 0x20) == lower) {
      ++k;
    } else if (lower == 's' && k + 1 < key.size() && key[k] == '\xC5' && key[k + 1] == '\xBF') {
      k += 2;  // U+017F long s
    } else {
      return false;
    }
  }
  return k == key.size();
}

}  // namespace

Field MatchKey(std::string_view key) {
  for (const FieldName& field : FieldNames) {
    if (key.size() >= field.Name.size() && key.size() <= field.LongestKey &&
        FoldEquals(key, field.Name)) {
      return field.Id;
    }
  }
  return Field::None;
}

void TextStore::StoreMeasured(Text& text, std::string_view raw) {
  const std::size_t room = DecodedSize(raw) + DecodeSlack;
  if (room > SharedLeft()) {
    if (room >= Sizes.OwnBlockBytes) {
      char* const bytes = OwnBlocks.insert_or_assign(&text, Allocate(room)).first->second.data();
      text = Keep(bytes, DecodeString(raw, bytes));
      return;
    }
    SharedBlocks.push_back(Allocate(Sizes.SharedBlockBytes));
    SharedFree = SharedBlocks.back().data();
    SharedEnd = SharedFree + SharedBlocks.back().size();
  }
  PlaceShared(text, DecodeString(raw, SharedFree));
}

void TextStore::GiveBack(const Text& text) {
  if (&text == LastShared.Into) {
    SharedFree -= LastShared.Size;
    LastShared.Into = nullptr;
  }
  OwnBlocks.erase(&text);
}

Text TextStore::KeepLong(const char* bytes, std::size_t size) {
  LongViews.emplace_back(bytes, size);
  Text text;
  text.Data = reinterpret_cast<const char*>(&LongViews.back());
  text.Size = Text::LongSize;
  return text;
}

}  // namespace input
