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

}  // namespace

void Mapper::KindFault(std::string_view kind, std::size_t depth) {
  Reach = 0;
  Fault = "json: cannot unmarshal ";
  Fault += kind;
  if (depth == ListDepth) {
    Fault += " into list of Json";
  } else if (depth == EntryDepth) {
    Fault += " into Json";
  } else {
    Fault += " into Json.";
    Fault += FieldNames[static_cast<int>(Target)];
    Fault += " of type ";
    Fault += FieldTypes[static_cast<int>(Target)];
  }
}

Field Mapper::MatchEscaped(std::string_view key) {
  char decoded[3 * LongestKey];  // each byte of invalid UTF-8 becomes three
  return MatchKey({decoded, DecodeString(key, decoded)});
}

void Mapper::NumberApart(std::size_t depth, const NumberToken& number) {
  // Number() has taken what converts from the digits alone: what is left for a Port cannot be
  // one, and a Timestamp is rounded from its text.
  if (depth == MemberDepth && (Target == Field::Port || Target == Field::Timestamp)) {
    if (Target == Field::Timestamp) {
      if (const auto timestamp = RoundToFloat(number.Value, number.Text)) {
        Entry->Timestamp = *timestamp;
        return;
      }
    }
    return KindFault("number " + std::string(number.Text), depth);
  }
  KindFault("number", depth);
}

void Mapper::Store(Text& text, std::string_view raw) {
  Out.Release(text);  // an earlier member for the field needs no room any more
  if (raw.empty()) {
    text = Text();
    return;
  }
  // ASCII without escapes is copied eight bytes at a time (the checker's bytes go on after the
  // string); from the first other byte on it is decoded, into the room it takes. A short text
  // takes room for a whole last word too, which the next text then uses.
  const std::size_t slack = raw.size() < 4096 ? 8 : 0;
  char* room = Out.Reserve(raw.size() + slack);
  const auto* const from = reinterpret_cast<const unsigned char*>(raw.data());
  std::size_t plain = 0;
  for (;;) {
    const std::uint64_t word = LoadEightBytes(from + plain);
    const std::uint64_t stops = (word & EachByte(0x80)) | BytesEqual(word, '\\');
    if (stops != 0 || plain + 8 > raw.size()) {
      const std::size_t run = static_cast<std::size_t>(std::countr_zero(stops)) / 8;
      const std::size_t tail = std::min(run, raw.size() - plain);
      if (slack != 0) {
        std::memcpy(room + plain, &word, sizeof word);
      } else {
        std::memcpy(room + plain, from + plain, tail);
      }
      plain += tail;
      break;
    }
    std::memcpy(room + plain, &word, sizeof word);
    plain += 8;
  }
  if (plain >= raw.size()) {
    text = Out.Commit(room, raw.size());
    return;
  }
  const std::string_view rest = raw.substr(plain);
  const std::size_t size = plain + DecodedSize(rest);
  if (size > raw.size()) {  // invalid bytes, three bytes of U+FFFD each, need more room
    char* const larger = Out.Reserve(size);
    if (larger != room) std::memcpy(larger, room, plain);
    room = larger;
  }
  DecodeString(rest, room + plain);
  text = Out.Commit(room, size);
}

Result<Entries> Mapper::Finish() {
  if (!Fault.empty()) return Failure{std::move(Fault)};
  return std::move(Out);
}

}  // namespace input
