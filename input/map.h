// What the values of an export mean: Json records, and kind faults.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "bulk.h"
#include "input/check.h"
#include "input/decode.h"
#include "input/json.h"
#include "input/number.h"
#include "result.h"

namespace input {

// Maps the tokens of an export's first value onto the entry list, as the checker hands them
// over in document order (a TokenSink): an array (or null) of objects (or nulls) whose members
// set the fields. Texts are copied, so the checker's bytes may go once a token is over. The
// first value of the wrong kind is kept as the failure, and nothing after it is mapped.
class Mapper {
 public:
  explicit Mapper(BlockAllocator allocate, TextBlockSizes textBlocks = {})
      : Out(allocate, textBlocks) {}

  std::size_t BytesNeeded(std::size_t depth, TokenKind kind) const {
    if (kind == TokenKind::Key) return depth == MemberDepth && depth < Reach ? LongestRawKey : 0;
    if (Destination(depth) != Into::Field) return 0;
    // A field's text is stored and its number quoted by a kind fault; other kinds are not.
    const bool isText = Target == Field::Ip || Target == Field::Name;
    return (kind == TokenKind::String) == isText ? All : 0;
  }

  void Open(std::size_t depth, bool isObject) {
    const Into into = Destination(depth);
    if (into == Into::Nothing || (into == Into::List && !isObject)) return;
    if (into == Into::Entry && isObject) {
      Entry = &Out.Items.emplace_back();  // records never move
      return;
    }
    KindFault(isObject ? "object" : "array", depth);
  }
  // A member's key spelt as a field's name, but for the case of its letters, as most keys come:
  // its bytes are compared with the name eight at a time.
  std::size_t KnownKey(std::size_t depth, const unsigned char* text) {
    if (depth != MemberDepth) return 0;
    for (const SpeltName& name : SpeltNames) {
      if (text[name.Size] != '"') continue;
      if (((LoadEightBytes(text) | EachByte(0x20)) & name.Mask[0]) != name.Small[0]) continue;
      if (name.Size > 8 &&
          ((LoadEightBytes(text + 8) | EachByte(0x20)) & name.Mask[1]) != name.Small[1]) {
        continue;
      }
      Target = name.Id;
      return name.Size;
    }
    return 0;
  }
  void Key(std::size_t depth, std::string_view raw) {
    if (depth != MemberDepth) return;
    Target = MatchKey(raw);
    // A key that names a field once its escapes are decoded; such keys are short.
    if (Target == Field::None && raw.size() <= LongestRawKey && raw.find('\\') != raw.npos) {
      Target = MatchEscaped(raw);
    }
  }
  [[gnu::always_inline]] void String(std::size_t depth, std::string_view raw) {
    const Into into = Destination(depth);
    if (into == Into::Nothing) return;
    if (into == Into::Field && (Target == Field::Ip || Target == Field::Name)) {
      assert(raw.data() != nullptr);  // BytesNeeded() had its bytes kept
      return Out.Texts.Store(Target == Field::Ip ? Entry->Ip : Entry->Name, raw);
    }
    KindFault("string", depth);
  }
  [[gnu::always_inline]] void Number(std::size_t depth, const NumberToken& number) {
    const Into into = Destination(depth);
    if (into == Into::Nothing) return;
    if (into == Into::Field && Target == Field::Port) {
      if (const auto port = ToInteger(number.Value)) {
        Entry->Port = *port;
        return;
      }
    } else if (into == Into::Field && Target == Field::Timestamp) {
      if (const auto timestamp = RoundToFloat(number.Value, number.Text)) {
        Entry->Timestamp = *timestamp;
        return;
      }
    } else {
      return KindFault("number", depth);
    }
    KindFault("number " + std::string(number.Text), depth);  // a field's quotes it
  }
  void Literal(std::size_t depth, unsigned char first) {
    const Into into = Destination(depth);
    if (first == 'n') {
      // Null leaves a field as it is, and is no entries at the top; an element of zero values.
      if (into == Into::Entry) Out.Items.emplace_back();
    } else if (into != Into::Nothing) {
      KindFault("bool", depth);
    }
  }

  // The list, or the first kind fault.
  Result<Entries> Finish();

 private:
  static constexpr std::size_t All = std::numeric_limits<std::size_t>::max();
  // Each field's name in small letters, eight bytes to a word (the first byte lowest), with
  // the bytes the name has: OR-ing 0x20 into a byte gives a letter's small form only where it
  // is that letter, small or capital, and the names are letters.
  struct SpeltName {
    Field Id;
    std::size_t Size;
    std::array<std::uint64_t, 2> Small;
    std::array<std::uint64_t, 2> Mask;
  };
  static constexpr std::array<SpeltName, FieldNames.size()> SpeltNames = [] {
    std::array<SpeltName, FieldNames.size()> names{};
    for (std::size_t n = 0; n < names.size(); ++n) {
      const std::string_view name = FieldNames[n].Name;
      names[n] = {FieldNames[n].Id, name.size(), {}, {}};
      for (std::size_t i = 0; i < name.size(); ++i) {
        const auto small = static_cast<std::uint64_t>(static_cast<unsigned char>(name[i] | 0x20));
        names[n].Small[i / 8] |= small << (8 * (i % 8));
        names[n].Mask[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
      }
    }
    return names;
  }();
  static_assert(LongestFieldName <= 16);

  // The longest key that can name a field, as written: each of its letters a \u escape.
  static constexpr std::size_t LongestRawKey = 6 * LongestFieldName;

  // Where a value goes, by how deep it stands: nowhere (deeper down, a member whose key names
  // no field, or anything after a kind fault), or into the list itself, an entry, or the field
  // its member's key names. What each kind of value does there, each token's step says.
  enum class Into : std::uint8_t { Nothing, List, Entry, Field };
  Into Destination(std::size_t depth) const {
    if (depth >= Reach) return Into::Nothing;
    if (depth == MemberDepth) return Target == Field::None ? Into::Nothing : Into::Field;
    return depth == EntryDepth ? Into::Entry : Into::List;
  }

  // A value of the wrong kind for where it stands; only the first counts.
  void KindFault(std::string_view kind, std::size_t depth);
  static Field MatchEscaped(std::string_view key);

  Entries Out;
  Json* Entry = nullptr;       // the entry whose members come
  Field Target = Field::None;  // the field the member's value goes to
  std::size_t Reach = MemberDepth + 1;
  std::string Fault;
};

}  // namespace input
