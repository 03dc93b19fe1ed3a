// Mapping the tokens of an export onto Json records.
#include "input/map.h"

namespace input {

void Mapper::KindFault(std::string_view kind, std::size_t depth) {
  if (!Fault.empty()) return;
  Fault = "json: cannot unmarshal ";
  Fault += kind;
  // Reach must still hold its old value here: once it is 0, Destination answers Nothing for any
  // depth and the fault could not say where the value stood.
  switch (Destination(depth)) {
    case Into::List:
      Fault += " into list of Json";
      break;
    case Into::Entry:
      Fault += " into Json";
      break;
    case Into::Field:
    case Into::Nothing:
      for (const FieldName& field : FieldNames) {
        if (field.Id != Target) continue;
        Fault += " into Json.";
        Fault += field.Name;
        Fault += " of type ";
        Fault += field.Type;
      }
      break;
  }
  Reach = 0;  // nothing after it means anything
}

Field Mapper::MatchEscaped(std::string_view key) {
  // Key passes only raw keys of at most LongestRawKey bytes, the length this buffer is sized for.
  char decoded[RoomToDecode(LongestRawKey)];
  return MatchKey({decoded, DecodeString(key, decoded)});
}

// Moves the fault or the list out, so it is meant to be called once, after the last token.
Result<Entries> Mapper::Finish() {
  if (!Fault.empty()) return Failure{std::move(Fault)};
  return std::move(Out);
}

}  // namespace input
