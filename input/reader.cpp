// The export reader: one pass over the bytes that checks the syntax and fills the records.
//
// Bytes arrive in pieces (a pipe gives what it has), so the scan stops where the data ends
// and resumes when more arrives, without reading past the end of the first value. Tokens
// are mapped when complete; a string or a number that spans pieces resumes where its scan
// stopped, so a long token costs one pass however it arrives.
#include "input/reader.h"

#include <emmintrin.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/decode.h"
#include "input/number.h"

namespace input {
namespace {

constexpr std::size_t FirstCapacity = 64 * 1024;

// Zero bytes kept after the data read so far. A zero byte ends every run the scan makes
// (whitespace, digits, plain string bytes), so those runs need no bounds checks: where one
// stops at a zero byte, the scan asks whether the data ended there. Sixteen bytes also let a
// string be scanned sixteen bytes at a time up to the last byte read.
constexpr std::size_t Padding = 16;

// What the scan expects next, between tokens.
enum class Expect : std::uint8_t {
  Value,             // at the top, after ':' and after ',' in an array
  ElementOrEnd,      // after '['
  KeyOrEnd,          // after '{'
  Key,               // after ',' in an object
  Colon,             // after a key
  CommaOrObjectEnd,  // after a member's value
  CommaOrArrayEnd,   // after an element
};

// A token that began but whose end has not been seen yet.
enum class Pending : std::uint8_t { None, String, Number, Literal };

// The part of a number the scan is in, for resuming it.
enum class NumberPart : std::uint8_t {
  Minus,         // after '-'
  Zero,          // after a leading 0
  Integer,       // in the digits before any point
  Point,         // after '.'
  Fraction,      // in the digits after the point
  ExponentMark,  // after 'e' or 'E'
  ExponentSign,  // after the exponent's sign
  Exponent,      // in the exponent's digits
};

// What an open array or object stands for in the mapping.
enum class Role : std::uint8_t { List, Entry, Ignored };

struct Level {
  bool IsObject;
  Role Meaning;
};

enum class Status { Done, NeedMore, Fault };

// The kinds of scalar value, named as kind faults name them.
enum class Kind : std::uint8_t { String, Number, Bool };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "string";
    case Kind::Number:
      return "number";
    default:
      return "bool";
  }
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offending byte as a syntax fault shows it between single quotes.
std::string ShowByte(unsigned char c) {
  switch (c) {
    case '\'':
      return "\\'";
    case '\\':
      return "\\\\";
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
    static constexpr char Hex[] = "0123456789abcdef";
    return {'\\', 'x', Hex[c >> 4], Hex[c & 0xF]};
  }
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  // The character whose code point is the byte, in UTF-8.
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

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

class Reader {
 public:
  explicit Reader(ByteSource& source) : Source(source) {}

  Result<Entries> Run() {
    const std::uint64_t hint = Source.SizeHint();
    // One more byte than expected, so that the read after the last byte sees the end.
    Allocate(hint > 0 && hint < (std::uint64_t{1} << 62) ? static_cast<std::size_t>(hint) + 1
                                                         : FirstCapacity);
    for (;;) {
      const Status status = Scan();
      if (status == Status::Fault) return Failure{std::move(FaultText)};
      if (status == Status::Done) break;
      if (AtEnd) return Failure{StartedValue ? "unexpected EOF" : "EOF"};
      if (auto failure = Fill()) return std::move(*failure);
    }
    if (!KindFault.empty()) return Failure{std::move(KindFault)};
    Out.Hold(std::move(Buffer));
    return std::move(Out);
  }

 private:
  // ---- bytes ----

  void Allocate(std::size_t capacity) {
    Buffer.reset(new char[capacity + Padding]);
    Capacity = capacity;
    std::memset(Buffer.get() + Length, 0, Padding);
  }

  // Reads once more, growing the buffer when it is full; sets AtEnd at the end of the stream.
  Outcome Fill() {
    if (Length == Capacity) {
      std::unique_ptr<char[]> old = std::move(Buffer);
      Allocate(Capacity * 2);
      std::memcpy(Buffer.get(), old.get(), Length);
      Out.Relocate(old.get(), Length, Buffer.get());
    }
    Result<std::size_t> got = Source.Read(Buffer.get() + Length, Capacity - Length);
    if (!got.Ok()) return Failure{got.FailureText()};
    if (got.Value() == 0) AtEnd = true;
    Length += got.Value();
    std::memset(Buffer.get() + Length, 0, Padding);
    return std::nullopt;
  }

  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(Buffer.get());
  }

  std::string_view Slice(std::size_t begin, std::size_t end) const {
    return {Buffer.get() + begin, end - begin};
  }

  // ---- the scan ----

  Status SyntaxFault(std::size_t at, const char* context) {
    FaultText = "invalid character '" + ShowByte(Bytes()[at]) + "' " + context;
    return Status::Fault;
  }

  Status Scan() {
    const unsigned char* const bytes = Bytes();
    if (Token != Pending::None) {
      const Status status = ResumeToken();
      if (status != Status::Done) return status;
      if (Stack.empty()) return Status::Done;
    }
    for (;;) {
      while (IsSpace(bytes[Pos])) ++Pos;
      if (Pos >= Length) return Status::NeedMore;
      const unsigned char c = bytes[Pos];
      switch (State) {
        case Expect::ElementOrEnd:
          if (c == ']') {
            ++Pos;
            if (Close()) return Status::Done;
            continue;
          }
          [[fallthrough]];
        case Expect::Value: {
          const Status status = BeginValue(c);
          if (status != Status::Done) return status;
          if (Stack.empty()) return Status::Done;
          continue;
        }
        case Expect::KeyOrEnd:
          if (c == '}') {
            ++Pos;
            if (Close()) return Status::Done;
            continue;
          }
          [[fallthrough]];
        case Expect::Key:
          if (c != '"') return SyntaxFault(Pos, "looking for beginning of object key string");
          BeginToken(Pending::String);
          IsKey = true;
          if (const Status status = ScanString(); status != Status::Done) return status;
          continue;
        case Expect::Colon:
          if (c != ':') return SyntaxFault(Pos, "after object key");
          ++Pos;
          State = Expect::Value;
          continue;
        case Expect::CommaOrObjectEnd:
          if (c == ',') {
            ++Pos;
            State = Expect::Key;
            continue;
          }
          if (c != '}') return SyntaxFault(Pos, "after object key:value pair");
          ++Pos;
          if (Close()) return Status::Done;
          continue;
        case Expect::CommaOrArrayEnd:
          if (c == ',') {
            ++Pos;
            State = Expect::Value;
            continue;
          }
          if (c != ']') return SyntaxFault(Pos, "after array element");
          ++Pos;
          if (Close()) return Status::Done;
          continue;
      }
    }
  }

  // At the first byte of a value: opens a container, or scans a token as far as the data
  // goes. Done once the byte is taken and any token is complete.
  Status BeginValue(unsigned char c) {
    StartedValue = true;
    if (c == '[' || c == '{') {
      if (Stack.size() == MaxDepth) return SyntaxFault(Pos, "exceeded max depth");
      const bool isObject = c == '{';
      Stack.push_back({isObject, MeaningOfContainer(isObject)});
      ++Pos;
      State = isObject ? Expect::KeyOrEnd : Expect::ElementOrEnd;
      return Status::Done;
    }
    if (c == '"') {
      BeginToken(Pending::String);
      IsKey = false;
      return ScanString();
    }
    if (c == '-' || IsDigit(c)) {
      BeginToken(Pending::Number);
      return ScanNumber();
    }
    if (c == 't' || c == 'f' || c == 'n') {
      BeginToken(Pending::Literal);
      return ScanLiteral();
    }
    return SyntaxFault(Pos, "looking for beginning of value");
  }

  void BeginToken(Pending token) {
    Token = token;
    TokenStart = Pos;
    if (token == Pending::String) {
      Pos = TokenStart + 1;
      StringIsAscii = true;
      StringHasEscape = false;
    }
  }

  // Closes the innermost array or object; true when that ends the top-level value.
  bool Close() {
    Stack.pop_back();
    return AfterValue();
  }

  // Sets what follows a complete value; true when it was the top-level one.
  bool AfterValue() {
    if (Stack.empty()) return true;
    State = Stack.back().IsObject ? Expect::CommaOrObjectEnd : Expect::CommaOrArrayEnd;
    return false;
  }

  Status ResumeToken() {
    switch (Token) {
      case Pending::String:
        return ScanString();
      case Pending::Number:
        return ScanNumber();
      default:
        return ScanLiteral();
    }
  }

  // From Pos inside a string to its closing quote.
  Status ScanString() {
    const unsigned char* const bytes = Bytes();
    for (;;) {
      // Sixteen bytes at a time while none of them ends the run of plain bytes; the padding
      // ends it at the latest.
      for (;;) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + Pos));
        const __m128i quote = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'));
        const __m128i backslash = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'));
        const __m128i control =
            _mm_cmpeq_epi8(_mm_max_epu8(chunk, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control));
        const int high = _mm_movemask_epi8(chunk);  // bytes from 0x80 up
        if (mask == 0) {
          StringIsAscii = StringIsAscii && high == 0;
          Pos += 16;
          continue;
        }
        const int run = __builtin_ctz(static_cast<unsigned>(mask));
        StringIsAscii = StringIsAscii && (high & ((1 << run) - 1)) == 0;
        Pos += static_cast<std::size_t>(run);
        break;
      }
      if (Pos >= Length) return Status::NeedMore;
      const unsigned char c = bytes[Pos];
      if (c == '"') {
        ++Pos;
        Token = Pending::None;
        return FinishString(TokenStart + 1, Pos - 1);
      }
      if (c < 0x20) return SyntaxFault(Pos, "in string literal");
      // A backslash: resumes here if the escape is not all in yet.
      if (Pos + 1 >= Length) return Status::NeedMore;
      const unsigned char escape = bytes[Pos + 1];
      StringHasEscape = true;
      if (escape == 'u') {
        for (std::size_t k = 2; k < 6; ++k) {
          if (Pos + k >= Length) return Status::NeedMore;
          if (!IsHex(bytes[Pos + k]))
            return SyntaxFault(Pos + k, "in \\u hexadecimal character escape");
        }
        Pos += 6;
        continue;
      }
      if (std::strchr("\"\\/bfnrt", escape) == nullptr || escape == 0) {
        return SyntaxFault(Pos + 1, "in string escape code");
      }
      Pos += 2;
    }
  }

  Status ScanNumber() {
    const unsigned char* const bytes = Bytes();
    if (Pos == TokenStart) {
      Part = bytes[Pos] == '-'   ? NumberPart::Minus
             : bytes[Pos] == '0' ? NumberPart::Zero
                                 : NumberPart::Integer;
      ++Pos;
    }
    for (; Pos < Length; ++Pos) {
      const unsigned char c = bytes[Pos];
      switch (Part) {
        case NumberPart::Minus:
          if (!IsDigit(c)) return SyntaxFault(Pos, "in numeric literal");
          Part = c == '0' ? NumberPart::Zero : NumberPart::Integer;
          continue;
        case NumberPart::Integer:
          if (IsDigit(c)) {
            while (IsDigit(bytes[Pos + 1])) ++Pos;
            continue;
          }
          [[fallthrough]];
        case NumberPart::Zero:
          if (c == '.') {
            Part = NumberPart::Point;
            continue;
          }
          if (c == 'e' || c == 'E') {
            Part = NumberPart::ExponentMark;
            continue;
          }
          return FinishNumber();
        case NumberPart::Point:
          if (!IsDigit(c)) return SyntaxFault(Pos, "after decimal point in numeric literal");
          Part = NumberPart::Fraction;
          continue;
        case NumberPart::Fraction:
          if (IsDigit(c)) {
            while (IsDigit(bytes[Pos + 1])) ++Pos;
            continue;
          }
          if (c == 'e' || c == 'E') {
            Part = NumberPart::ExponentMark;
            continue;
          }
          return FinishNumber();
        case NumberPart::ExponentMark:
          if (c == '+' || c == '-') {
            Part = NumberPart::ExponentSign;
            continue;
          }
          [[fallthrough]];
        case NumberPart::ExponentSign:
          if (!IsDigit(c)) return SyntaxFault(Pos, "in exponent of numeric literal");
          Part = NumberPart::Exponent;
          continue;
        case NumberPart::Exponent:
          if (IsDigit(c)) continue;
          return FinishNumber();
      }
    }
    // The data ends here: the end of the stream ends a number that is whole so far.
    const bool whole = Part == NumberPart::Zero || Part == NumberPart::Integer ||
                       Part == NumberPart::Fraction || Part == NumberPart::Exponent;
    if (AtEnd && whole) return FinishNumber();
    return Status::NeedMore;
  }

  Status ScanLiteral() {
    const unsigned char* const bytes = Bytes();
    const std::string_view word = bytes[TokenStart] == 't'   ? "true"
                                  : bytes[TokenStart] == 'f' ? "false"
                                                             : "null";
    for (Pos = TokenStart + 1; Pos < TokenStart + word.size(); ++Pos) {
      if (Pos == Length) return Status::NeedMore;
      const char due = word[Pos - TokenStart];
      if (bytes[Pos] != static_cast<unsigned char>(due)) {
        const std::string context =
            "in literal " + std::string(word) + " (expecting '" + due + "')";
        return SyntaxFault(Pos, context.c_str());
      }
    }
    Token = Pending::None;
    if (word == "null") {
      OnNull();
    } else {
      OnScalar(Kind::Bool, {});
    }
    AfterValue();
    return Status::Done;
  }

  Status FinishNumber() {
    Token = Pending::None;
    OnScalar(Kind::Number, Slice(TokenStart, Pos));
    AfterValue();
    return Status::Done;
  }

  Status FinishString(std::size_t begin, std::size_t end) {
    if (IsKey) {
      OnKey(begin, end);
      State = Expect::Colon;
      return Status::Done;
    }
    OnScalar(Kind::String, Slice(begin, end));
    AfterValue();
    return Status::Done;
  }

  // ---- the mapping ----

  bool Mapping() const { return KindFault.empty(); }

  // Where a value that begins now goes.
  enum class Place { Top, Element, Member, Ignored };

  Place PlaceOfValue() const {
    if (Stack.empty()) return Place::Top;
    const Level& level = Stack.back();
    if (!Mapping() || level.Meaning == Role::Ignored) return Place::Ignored;
    if (level.Meaning == Role::List) return Place::Element;
    return CurrentField == Field::None ? Place::Ignored : Place::Member;
  }

  void NoteKindFault(std::string_view kind, Place place) {
    if (!Mapping()) return;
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

  Role MeaningOfContainer(bool isObject) {
    const Place place = PlaceOfValue();
    switch (place) {
      case Place::Top:
        if (!isObject) return Role::List;
        break;
      case Place::Element:
        if (isObject) {
          Out.Items.emplace_back();
          return Role::Entry;
        }
        break;
      case Place::Member:
        break;
      case Place::Ignored:
        return Role::Ignored;
    }
    NoteKindFault(isObject ? "object" : "array", place);
    return Role::Ignored;
  }

  void OnNull() {
    // Null leaves a field as it is; as an element it is an entry of zero values.
    if (PlaceOfValue() == Place::Element) Out.Items.emplace_back();
  }

  void OnKey(std::size_t begin, std::size_t end) {
    CurrentField = Field::None;
    if (!Mapping() || Stack.back().Meaning != Role::Entry) return;
    const std::string_view raw = Slice(begin, end);
    if (!StringHasEscape) {
      CurrentField = MatchKey(raw);
      return;
    }
    // Keys that name a field are short; anything longer names none.
    if (raw.size() > 64) return;
    char decoded[3 * 64];
    CurrentField = MatchKey({decoded, DecodeString(raw, decoded)});
  }

  // A string, number or bool value; `text` is a string's raw content or a number's text.
  void OnScalar(Kind kind, std::string_view text) {
    const Place place = PlaceOfValue();
    if (place == Place::Ignored) return;
    if (place != Place::Member) return NoteKindFault(KindName(kind), place);
    Json& entry = Out.Items.back();
    switch (CurrentField) {
      case Field::Ip:
      case Field::Name: {
        if (kind != Kind::String) return NoteKindFault(KindName(kind), place);
        (CurrentField == Field::Ip ? entry.Ip : entry.Name) = StoreText(text);
        return;
      }
      case Field::Port: {
        if (kind != Kind::Number) return NoteKindFault(KindName(kind), place);
        if (const auto port = ParseInteger(text)) {
          entry.Port = *port;
        } else {
          NoteKindFault("number " + std::string(text), place);
        }
        return;
      }
      case Field::Timestamp: {
        if (kind != Kind::Number) return NoteKindFault(KindName(kind), place);
        if (const auto timestamp = RoundToFloat(text)) {
          entry.Timestamp = *timestamp;
        } else {
          NoteKindFault("number " + std::string(text), place);
        }
        return;
      }
      case Field::None:
        return;
    }
  }

  Text StoreText(std::string_view raw) {
    if (raw.empty()) return Text();
    if (!StringHasEscape && (StringIsAscii || IsPlainText(raw))) return Out.Keep(raw);
    char* room = Out.Reserve(3 * raw.size());
    return Out.Commit(room, DecodeString(raw, room));
  }

  ByteSource& Source;
  std::unique_ptr<char[]> Buffer;
  std::size_t Capacity = 0;
  std::size_t Length = 0;  // bytes read so far
  std::size_t Pos = 0;     // next byte to scan
  bool AtEnd = false;

  Expect State = Expect::Value;
  std::vector<Level> Stack;
  bool StartedValue = false;
  Pending Token = Pending::None;
  std::size_t TokenStart = 0;
  NumberPart Part = NumberPart::Minus;
  bool StringHasEscape = false;
  bool StringIsAscii = true;  // no byte from 0x80 up so far
  bool IsKey = false;
  std::string FaultText;

  Entries Out;
  Field CurrentField = Field::None;
  std::string KindFault;  // the first one met; mapping stops there, the scan goes on
};

}  // namespace

Result<Entries> ReadEntries(ByteSource& source) { return Reader(source).Run(); }

}  // namespace input
