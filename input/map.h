// What the values of an export mean: Json records, and kind faults.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bulk.h"
#include "input/decode.h"
#include "input/json.h"
#include "result.h"

namespace input {

// Maps the values of one JSON value onto the entry list, as a scanner meets them in document
// order: an array (or null) of objects (or nulls) whose members set the fields. The first
// value of the wrong kind is kept as the failure, and nothing after it is mapped. It never
// sees syntax: the scanners check that.
class Mapper {
 public:
  explicit Mapper(BlockAllocator allocate) : Out(allocate) {}

  void Open(bool isObject);  // '[' or '{'
  void Close();              // ']' or '}'
  // A key; `raw` lies between its quotes, as written. True when the value that follows goes
  // to a field; the values of other members need not be handed over.
  bool Key(std::string_view raw, bool hasEscape);
  // A string value as written between its quotes: `raw` must outlive the list (its bytes go
  // to Hold()); `isAscii` when it has no byte from 0x80 up.
  void String(std::string_view raw, bool hasEscape, bool isAscii);
  void Number(std::string_view text);
  void Bool();
  void Null();

  bool Faulted() const { return !KindFault.empty(); }
  // Takes ownership of the bytes that texts refer to.
  void Hold(Block bytes) { Out.Hold(std::move(bytes)); }
  // After the export's bytes moved, texts that referred to them follow.
  void Relocate(const char* oldBegin, std::size_t size, const char* newBegin) {
    Out.Relocate(oldBegin, size, newBegin);
  }
  // The list, or the first kind fault.
  Result<Entries> Finish();

 private:
  // What an open array or object stands for.
  enum class Role : std::uint8_t { List, Entry, Ignored };
  // Where a value that begins now goes.
  enum class Place { Top, Element, Member, Ignored };

  Place PlaceOfValue() const;
  void NoteKindFault(std::string_view kind, Place place);
  Text StoreText(std::string_view raw, bool hasEscape, bool isAscii);

  Entries Out;
  std::vector<Role> Roles;
  Field CurrentField = Field::None;
  std::string KindFault;  // the first one met
};

}  // namespace input
