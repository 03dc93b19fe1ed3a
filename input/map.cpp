// Mapping the tokens of an export onto Json records.
#include "input/map.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "input/bytes.h"
#include "input/decode.h"
#include "input/number.h"

namespace input {
namespace {

// The names and types of the fields as kind faults give them, in the order of Field.
constexpr const char* FieldNames[] = {"", "Ip", "Name", "Port", "Timestamp"};
constexpr const char* FieldTypes[] = {"", "string", "string", "int64", "float32"};

// The bytes of the string whose opening quote came before `from` and whose closing quote is
// the last quote before `next`, the token after it (only whitespace lies between).
std::string_view StringBefore(const unsigned char* bytes, std::size_t from, std::size_t next) {
  while (bytes[next - 1] != '"') --next;
  return {reinterpret_cast<const char*>(bytes) + from, next - 1 - from};
}

}  // namespace

void Mapper::KindFault(std::string_view kind, std::size_t depth) {
  Reach = 0;
  Fault = "json: cannot unmarshal ";
  Fault += kind;
  if (depth == 0) {
    Fault += " into list of Json";
  } else if (depth == 1) {
    Fault += " into Json";
  } else {
    Fault += " into Json.";
    Fault += FieldNames[static_cast<int>(Target)];
    Fault += " of type ";
    Fault += FieldTypes[static_cast<int>(Target)];
  }
}

void Mapper::Container(std::size_t depth, bool isObject) {
  if (depth == 0 ? !isObject : depth == 1 ? isObject : Target == Field::None) {
    if (depth == 1) Entry = &Out.Items.emplace_back();  // records never move
    return;
  }
  KindFault(isObject ? "object" : "array", depth);
}

void Mapper::String(std::size_t depth, std::size_t pos) {
  if (depth == 2 && Target == Field::None) return;
  if (depth == 2 && (Target == Field::Ip || Target == Field::Name)) {
    ValueStart = pos + 1;
    return;
  }
  KindFault("string", depth);
}

void Mapper::Number(std::size_t depth, const unsigned char* bytes, std::size_t pos,
                    std::size_t end) {
  if (depth == 2 && Target == Field::None) return;
  const std::string_view text(reinterpret_cast<const char*>(bytes) + pos, end - pos);
  if (depth == 2 && Target == Field::Port) {
    if (const auto port = ParseInteger(text)) {
      Entry->Port = *port;
      return;
    }
    return KindFault("number " + std::string(text), depth);
  }
  if (depth == 2 && Target == Field::Timestamp) {
    if (const auto timestamp = RoundToFloat(text)) {
      Entry->Timestamp = *timestamp;
      return;
    }
    return KindFault("number " + std::string(text), depth);
  }
  KindFault("number", depth);
}

void Mapper::Literal(std::size_t depth, unsigned char first) {
  if (first == 'n') {
    // Null leaves a field as it is, and is no entries at the top; an element of zero values.
    if (depth == 1) Out.Items.emplace_back();
    return;
  }
  if (depth < 2 || Target != Field::None) KindFault("bool", depth);
}

void Mapper::Colon(const unsigned char* bytes, std::size_t pos) {
  const std::string_view key = StringBefore(bytes, KeyStart, pos);
  KeyStart = None;
  Target = MatchKey(key);
  // A key that names a field once its escapes are decoded; such keys are short.
  if (Target == Field::None && key.size() <= 64 && key.find('\\') != std::string_view::npos) {
    char decoded[3 * 64];
    Target = MatchKey({decoded, DecodeString(key, decoded)});
  }
}

void Mapper::StoreValue(const unsigned char* bytes, std::size_t pos) {
  const std::string_view raw = StringBefore(bytes, ValueStart, pos);
  ValueStart = None;
  Text& text = Target == Field::Ip ? Entry->Ip : Entry->Name;
  if (raw.empty()) {
    text = Text();
    return;
  }
  // ASCII without escapes is copied eight bytes at a time (the window has bytes to spare after
  // the string, and the room eight more); from the first other byte on it is decoded.
  char* const room = Out.Reserve(3 * raw.size() + 8);
  const auto* const from = reinterpret_cast<const unsigned char*>(raw.data());
  std::size_t plain = 0;
  for (;;) {
    const std::uint64_t word = LoadEightBytes(from + plain);
    std::memcpy(room + plain, from + plain, sizeof word);
    const std::uint64_t stops = (word & EachByte(0x80)) | BytesEqual(word, '\\');
    if (stops != 0) {
      plain += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
      break;
    }
    plain += 8;
    if (plain >= raw.size()) break;
  }
  if (plain >= raw.size()) {
    text = Out.Commit(room, raw.size());
    return;
  }
  text = Out.Commit(room, plain + DecodeString(raw.substr(plain), room + plain));
}

void Mapper::Rebase(std::size_t shift) {
  if (KeyStart != None) KeyStart -= shift;
  if (ValueStart != None) ValueStart -= shift;
}

Result<Entries> Mapper::Finish() {
  if (!Fault.empty()) return Failure{std::move(Fault)};
  return std::move(Out);
}

}  // namespace input
