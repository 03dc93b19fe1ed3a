// Mapping a checked export onto Json records: one walk that trusts the syntax, so it checks
// nothing, and skips the members that no field takes without looking into them.
#include "input/map.h"

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/bytes.h"
#include "input/decode.h"
#include "input/number.h"
#include "input/syntax.h"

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

// What a kind fault calls the value that begins with `c`.
std::string_view KindOf(unsigned char c) {
  switch (c) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "bool";
    default:
      return "number";
  }
}

Failure KindFault(std::string_view kind, std::string_view destination) {
  std::string text = "json: cannot unmarshal ";
  text += kind;
  text += destination;
  return Failure{std::move(text)};
}

Failure MemberFault(std::string_view kind, Field field) {
  return KindFault(kind,
                   std::string(" into Json.") + FieldName(field) + " of type " + FieldType(field));
}

class Mapper {
 public:
  Mapper(const unsigned char* bytes, Entries& out) : Bytes(bytes), Out(out) {}

  Outcome List() {
    SkipSpace();
    const unsigned char c = Bytes[Pos];
    if (c == 'n') return std::nullopt;  // null: no entries
    if (c != '[') return KindFault(KindOf(c), " into list of Json");
    ++Pos;
    SkipSpace();
    if (Bytes[Pos] == ']') return std::nullopt;
    for (;;) {
      SkipSpace();
      const unsigned char element = Bytes[Pos];
      if (element == '{') {
        if (auto failure = Entry()) return failure;
      } else if (element == 'n') {
        Out.Items.emplace_back();  // an entry of zero values
        Pos += LiteralOf('n').size();
      } else {
        return KindFault(KindOf(element), " into Json");
      }
      SkipSpace();
      if (Bytes[Pos++] == ']') return std::nullopt;
    }
  }

 private:
  struct String {
    std::string_view Raw;  // between the quotes
    bool HasEscape;
    bool IsAscii;
  };

  void SkipSpace() {
    while (IsSpace(Bytes[Pos])) ++Pos;
  }

  // One object of the list, Pos at its '{'.
  Outcome Entry() {
    Json& entry = Out.Items.emplace_back();  // records never move
    ++Pos;
    SkipSpace();
    if (Bytes[Pos] == '}') {
      ++Pos;
      return std::nullopt;
    }
    for (;;) {
      SkipSpace();
      const String key = ScanString();
      SkipSpace();
      ++Pos;  // ':'
      SkipSpace();
      const Field field = Match(key);
      if (field == Field::None) {
        Skip();
      } else if (auto failure = Member(entry, field)) {
        return failure;
      }
      SkipSpace();
      if (Bytes[Pos++] == '}') return std::nullopt;
    }
  }

  Field Match(const String& key) const {
    if (!key.HasEscape) return MatchKey(key.Raw);
    if (key.Raw.size() > 64) return Field::None;  // too long to name a field once decoded
    char decoded[3 * 64];
    return MatchKey({decoded, DecodeString(key.Raw, decoded)});
  }

  // The value of a member that `field` takes, Pos at its first byte. Null leaves the field.
  Outcome Member(Json& entry, Field field) {
    const unsigned char c = Bytes[Pos];
    if (c == 'n') {
      Pos += LiteralOf('n').size();
      return std::nullopt;
    }
    if (field == Field::Ip || field == Field::Name) {
      if (c != '"') return MemberFault(KindOf(c), field);
      (field == Field::Ip ? entry.Ip : entry.Name) = Store(ScanString());
      return std::nullopt;
    }
    if (c != '-' && !IsDigit(c)) return MemberFault(KindOf(c), field);
    const std::size_t start = Pos;
    while (!IsDelimiter(Bytes[Pos])) ++Pos;
    const std::string_view text(reinterpret_cast<const char*>(Bytes) + start, Pos - start);
    if (field == Field::Port) {
      if (const auto port = ParseInteger(text)) {
        entry.Port = *port;
        return std::nullopt;
      }
    } else if (const auto timestamp = RoundToFloat(text)) {
      entry.Timestamp = *timestamp;
      return std::nullopt;
    }
    return MemberFault("number " + std::string(text), field);
  }

  // Skips any value, Pos at its first byte.
  void Skip() {
    std::size_t depth = 0;
    do {
      const unsigned char c = Bytes[Pos];
      if (c == '"') {
        ScanString();
      } else if (c == '{' || c == '[') {
        ++depth;
        ++Pos;
      } else if (c == '}' || c == ']') {
        --depth;
        ++Pos;
      } else if (IsSpace(c) || c == ',' || c == ':') {
        ++Pos;
      } else {  // a number or a literal
        while (!IsDelimiter(Bytes[++Pos])) {
        }
      }
    } while (depth > 0);
  }

  // A string, Pos at its opening quote; Pos ends after the closing one.
  String ScanString() {
    const std::size_t start = ++Pos;
    bool hasEscape = false;
    std::uint64_t high = 0;
    for (;;) {
      // Eight bytes at a time up to a quote or a backslash.
      std::uint64_t word = LoadEightBytes(Bytes + Pos);
      std::uint64_t stops = BytesEqual(word, '"') | BytesEqual(word, '\\');
      while (stops == 0) {
        high |= word;
        Pos += 8;
        word = LoadEightBytes(Bytes + Pos);
        stops = BytesEqual(word, '"') | BytesEqual(word, '\\');
      }
      const int run = std::countr_zero(stops) / 8;
      high |= word & ((std::uint64_t{1} << (8 * run)) - 1);
      Pos += static_cast<std::size_t>(run);
      if (Bytes[Pos] == '"') break;
      hasEscape = true;
      Pos += Bytes[Pos + 1] == 'u' ? 6 : 2;
    }
    const std::string_view raw(reinterpret_cast<const char*>(Bytes) + start, Pos - start);
    ++Pos;
    return {raw, hasEscape, (high & EachByte(0x80)) == 0};
  }

  // The text of a string: its own bytes where they read as themselves, else decoded.
  Text Store(const String& s) {
    if (s.Raw.empty()) return Text();
    if (!s.HasEscape && (s.IsAscii || IsPlainText(s.Raw))) return Out.Keep(s.Raw);
    char* room = Out.Reserve(3 * s.Raw.size());
    return Out.Commit(room, DecodeString(s.Raw, room));
  }

  const unsigned char* Bytes;
  Entries& Out;
  std::size_t Pos = 0;
};

}  // namespace

Outcome MapValue(const unsigned char* bytes, Entries& entries) {
  return Mapper(bytes, entries).List();
}

}  // namespace input
