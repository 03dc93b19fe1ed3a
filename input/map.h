// What the values of an export mean: Json records, and kind faults.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "bulk.h"
#include "input/json.h"
#include "result.h"

namespace input {

// Maps the tokens of an export's first value onto the entry list, as the checker meets them in
// document order, each sound so far: an array (or null) of objects (or nulls) whose members
// set the fields. `depth` is the number of arrays and objects open around a token: the list's
// opening bracket is at 0, its elements at 1, their members at 2. Texts are copied, so the
// bytes may go once the mapper no longer needs them (KeepFrom). The first value of the wrong
// kind is kept as the failure, and nothing after it is mapped.
class Mapper {
 public:
  explicit Mapper(BlockAllocator allocate) : Out(allocate) {}

  // Whether a token at `depth` can mean anything: deeper ones, and all after a kind fault,
  // cannot.
  bool Wants(std::size_t depth) const { return depth < Reach; }

  void Container(std::size_t depth, bool isObject);  // '[' or '{'
  void String(std::size_t depth, std::size_t pos);   // a string value's opening quote
  void Number(std::size_t depth, const unsigned char* bytes, std::size_t pos, std::size_t end);
  void Literal(std::size_t depth, unsigned char first);  // true, false or null
  // A key's opening quote, then the colon after it.
  void Key(std::size_t pos) { KeyStart = pos + 1; }
  void Colon(const unsigned char* bytes, std::size_t pos);
  // The comma or brace after a member.
  void MemberEnd(const unsigned char* bytes, std::size_t pos) {
    if (ValueStart != None) StoreValue(bytes, pos);
    Target = Field::None;
  }

  // The first byte it may still need, and the bytes moving `shift` places to the front.
  std::size_t KeepFrom() const { return std::min(KeyStart, ValueStart); }
  void Rebase(std::size_t shift);

  // The list, or the first kind fault.
  Result<Entries> Finish();

 private:
  static constexpr std::size_t None = std::numeric_limits<std::size_t>::max();

  void KindFault(std::string_view kind, std::size_t depth);
  void StoreValue(const unsigned char* bytes, std::size_t pos);

  Entries Out;
  Json* Entry = nullptr;          // the entry whose members come
  Field Target = Field::None;     // the field the member's value goes to
  std::size_t KeyStart = None;    // the key's first byte, until its colon
  std::size_t ValueStart = None;  // a string value's first byte, until the member ends
  std::size_t Reach = 3;
  std::string Fault;
};

}  // namespace input
