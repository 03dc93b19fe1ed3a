// What the values of an export mean: Json records, and kind faults.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "bulk.h"
#include "input/check.h"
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
  explicit Mapper(BlockAllocator allocate) : Out(allocate) {}

  // Tokens deeper than a member's value, and all after a kind fault, mean nothing.
  bool Wants(std::size_t depth) const { return depth < Reach; }
  std::size_t Wanted(std::size_t depth, TokenKind kind) const {
    if (depth != MemberDepth) return 0;
    switch (kind) {
      case TokenKind::Key:
        return LongestKey;
      case TokenKind::String:
        return Target == Field::Ip || Target == Field::Name ? All : 0;
      case TokenKind::Number:
        return Target == Field::Port || Target == Field::Timestamp ? All : 0;
    }
    return 0;
  }

  void Open(std::size_t depth, bool isObject) {
    if (depth == EntryDepth && isObject) {
      Entry = &Out.Items.emplace_back();  // records never move
    } else if (depth == ListDepth ? isObject : depth == EntryDepth || Target != Field::None) {
      KindFault(isObject ? "object" : "array", depth);
    }
  }
  void Key(std::size_t, std::string_view key) {
    Target = MatchKey(key);
    // A key that names a field once its escapes are decoded; such keys are short.
    if (Target == Field::None && key.size() <= LongestKey && key.find('\\') != key.npos) {
      Target = MatchEscaped(key);
    }
  }
  void String(std::size_t depth, std::string_view raw) {
    if (depth == MemberDepth && (Target == Field::Ip || Target == Field::Name)) {
      Store(Target == Field::Ip ? Entry->Ip : Entry->Name, raw);
    } else if (depth != MemberDepth || Target != Field::None) {
      KindFault("string", depth);
    }
  }
  void Number(std::size_t depth, const NumberToken& number) {
    if (depth == MemberDepth) {  // Port and Timestamp as they mostly come, here; the rest apart
      if (Target == Field::None) return;
      if (Target == Field::Port) {
        if (const auto port = ToInteger(number.Value)) {
          Entry->Port = *port;
          return;
        }
      } else if (Target == Field::Timestamp) {
        if (const auto timestamp = RoundFromDigits(number.Value)) {
          Entry->Timestamp = *timestamp;
          return;
        }
      }
    }
    NumberApart(depth, number);
  }
  void Literal(std::size_t depth, unsigned char first) {
    if (first == 'n') {
      // Null leaves a field as it is, and is no entries at the top; an element of zero values.
      if (depth == EntryDepth) Out.Items.emplace_back();
    } else if (depth != MemberDepth || Target != Field::None) {
      KindFault("bool", depth);
    }
  }

  // The list, or the first kind fault.
  Result<Entries> Finish();

 private:
  static constexpr std::size_t All = std::numeric_limits<std::size_t>::max();
  // The longest key that can name a field: "Timestamp" with each letter a \u escape.
  static constexpr std::size_t LongestKey = 9 * 6;

  void KindFault(std::string_view kind, std::size_t depth);
  // A number that Number() could not convert from its digits alone, or that goes nowhere.
  void NumberApart(std::size_t depth, const NumberToken& number);
  static Field MatchEscaped(std::string_view key);
  // Decodes `raw` into `text`, in place of what it held.
  void Store(Text& text, std::string_view raw);

  Entries Out;
  Json* Entry = nullptr;       // the entry whose members come
  Field Target = Field::None;  // the field the member's value goes to
  std::size_t Reach = MemberDepth + 1;
  std::string Fault;
};

}  // namespace input
