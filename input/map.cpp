// Mapping values onto Json records.
#include "input/map.h"

#include "input/number.h"

namespace input {
namespace {

const char* FieldName(Field field) {
  switch (field) {
    case Field::Ip:
      return "Ip";
    case Field::Name:
      return "Name";
    case Field::Port:
      return "Port";
    default:
      return "Timestamp";
  }
}

const char* FieldType(Field field) {
  switch (field) {
    case Field::Ip:
    case Field::Name:
      return "string";
    case Field::Port:
      return "int64";
    default:
      return "float32";
  }
}

}  // namespace

Mapper::Place Mapper::PlaceOfValue() const {
  if (Roles.empty()) return Place::Top;
  if (Faulted() || Roles.back() == Role::Ignored) return Place::Ignored;
  if (Roles.back() == Role::List) return Place::Element;
  return CurrentField == Field::None ? Place::Ignored : Place::Member;
}

void Mapper::NoteKindFault(std::string_view kind, Place place) {
  if (Faulted()) return;
  KindFault = "json: cannot unmarshal ";
  KindFault += kind;
  if (place == Place::Top) {
    KindFault += " into list of Json";
  } else if (place == Place::Element) {
    KindFault += " into Json";
  } else {
    KindFault += " into Json.";
    KindFault += FieldName(CurrentField);
    KindFault += " of type ";
    KindFault += FieldType(CurrentField);
  }
}

void Mapper::Open(bool isObject) {
  const Place place = PlaceOfValue();
  Role role = Role::Ignored;
  if (place == Place::Top && !isObject) {
    role = Role::List;
  } else if (place == Place::Element && isObject) {
    Out.Items.emplace_back();
    role = Role::Entry;
  } else if (place != Place::Ignored) {
    NoteKindFault(isObject ? "object" : "array", place);
  }
  Roles.push_back(role);
}

void Mapper::Close() { Roles.pop_back(); }

bool Mapper::Key(std::string_view raw, bool hasEscape) {
  CurrentField = Field::None;
  if (Faulted() || Roles.back() != Role::Entry) return false;
  if (!hasEscape) {
    CurrentField = MatchKey(raw);
  } else if (raw.size() <= 64) {  // keys that name a field are short
    char decoded[3 * 64];
    CurrentField = MatchKey({decoded, DecodeString(raw, decoded)});
  }
  return CurrentField != Field::None;
}

void Mapper::Null() {
  // Null leaves a field as it is; as an element it is an entry of zero values.
  if (PlaceOfValue() == Place::Element) Out.Items.emplace_back();
}

void Mapper::Bool() {
  const Place place = PlaceOfValue();
  if (place != Place::Ignored) NoteKindFault("bool", place);
}

void Mapper::String(std::string_view raw, bool hasEscape, bool isAscii) {
  const Place place = PlaceOfValue();
  if (place == Place::Ignored) return;
  if (place != Place::Member || (CurrentField != Field::Ip && CurrentField != Field::Name)) {
    return NoteKindFault("string", place);
  }
  Json& entry = Out.Items.back();
  (CurrentField == Field::Ip ? entry.Ip : entry.Name) = StoreText(raw, hasEscape, isAscii);
}

void Mapper::Number(std::string_view text) {
  const Place place = PlaceOfValue();
  if (place == Place::Ignored) return;
  if (place == Place::Member && CurrentField == Field::Port) {
    if (const auto port = ParseInteger(text)) {
      Out.Items.back().Port = *port;
    } else {
      NoteKindFault("number " + std::string(text), place);
    }
  } else if (place == Place::Member && CurrentField == Field::Timestamp) {
    if (const auto timestamp = RoundToFloat(text)) {
      Out.Items.back().Timestamp = *timestamp;
    } else {
      NoteKindFault("number " + std::string(text), place);
    }
  } else {
    NoteKindFault("number", place);
  }
}

Text Mapper::StoreText(std::string_view raw, bool hasEscape, bool isAscii) {
  if (raw.empty()) return Text();
  if (!hasEscape && (isAscii || IsPlainText(raw))) return Out.Keep(raw);
  char* room = Out.Reserve(3 * raw.size());
  return Out.Commit(room, DecodeString(raw, room));
}

Result<Entries> Mapper::Finish() {
  if (Faulted()) return Failure{std::move(KindFault)};
  return std::move(Out);
}

}  // namespace input
