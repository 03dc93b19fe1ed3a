// The resumable scanner. Bytes arrive in pieces (a pipe gives what it has), so the scan stops
// where the data ends and resumes when more arrives, without reading past the end of the
// first value. A string or a number that spans pieces resumes where its scan stopped, so a
// long token costs one pass however it arrives.
#include "input/scan.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "input/bytes.h"

namespace input {
namespace {

// A zero byte is not a space, so the skipping loop in Scan stops at the zero padding without
// checking the length.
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
  // These bytes have no glyph to show: 0x1F becomes \x1f. The rest from 0xA1 up take the two-byte
  // form at the end: 0xE9 gives 0xC3 0xA9.
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
    static constexpr char Hex[] = "0123456789abcdef";
    return {'\\', 'x', Hex[c >> 4], Hex[c & 0xF]};
  }
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  // The character whose code point is the byte, in UTF-8.
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

}  // namespace

// Bytes[at] must lie within the data, not the padding, as it is quoted. The context is copied into
// Text, so a caller may pass a temporary's characters.
StreamScanner::Status StreamScanner::SyntaxFault(std::size_t at, const char* context) {
  Text = "invalid character '" + ShowByte(Bytes[at]) + "' " + context;
  return Status::Fault;
}

// Pos and TokenStart are indexes, so the buffer may move between calls as long as the same data
// stands at them. Zero padding must follow the data: the loops over spaces, digits and plain
// string bytes rely on it to stop, and a string's eight-byte load may begin right at Length.
StreamScanner::Status StreamScanner::Scan(const unsigned char* bytes, std::size_t length,
                                          bool atEnd) {
  Bytes = bytes;
  Length = length;
  AtEnd = atEnd;
  const Status status = [this] {
    std::size_t& pos = Point.Pos;
    // Pos stands at or inside an unfinished token, so that token must be completed before the loop
    // may read a byte as structure. State still has its value from before the token; completing it
    // sets the next one.
    if (Token != Pending::None) {
      const Status resumed = ResumeToken();
      if (resumed != Status::Done) return resumed;
      // The token scans drop AfterValue's answer, so a finished top-level token shows only by the
      // empty stack. A resumed key cannot end up here, since its object is still open.
      if (Point.Objects.empty()) return Status::Done;
    }
    for (;;) {
      while (IsSpace(Bytes[pos])) ++pos;
      // This must come before the byte is looked at: past Length it is padding, while a zero byte
      // within the data is a syntax fault.
      if (pos >= Length) return Status::NeedMore;
      const unsigned char c = Bytes[pos];
      switch (Point.State) {
        // Holds only right after '['. After a comma the state is Value, so in "[1,]" the bracket
        // is refused as the beginning of a value.
        case Expect::ElementOrEnd:
          if (c == ']') {
            ++pos;
            if (Close()) return Status::Done;
            continue;
          }
          [[fallthrough]];
        case Expect::Value: {
          const Status begun = BeginValue(c);
          if (begun != Status::Done) return begun;
          if (Point.Objects.empty()) return Status::Done;
          continue;
        }
        // Likewise only right after '{': a comma leads to Key, which refuses the closing brace in
        // {"a":1,}.
        case Expect::KeyOrEnd:
          if (c == '}') {
            ++pos;
            if (Close()) return Status::Done;
            continue;
          }
          [[fallthrough]];
        case Expect::Key: {
          if (c != '"') return SyntaxFault(pos, "looking for beginning of object key string");
          BeginToken(Pending::String);
          // Set before the scan because ScanString chooses by it between a key and a value, and it
          // stays set if the string is resumed in a later call.
          IsKey = true;
          const Status scanned = ScanString();
          if (scanned != Status::Done) return scanned;
          continue;
        }
        case Expect::Colon:
          if (c != ':') return SyntaxFault(pos, "after object key");
          ++pos;
          Point.State = Expect::Value;
          continue;
        case Expect::CommaOrObjectEnd:
          if (c == ',') {
            ++pos;
            Point.State = Expect::Key;
            continue;
          }
          if (c != '}') return SyntaxFault(pos, "after object key:value pair");
          ++pos;
          if (Close()) return Status::Done;
          continue;
        case Expect::CommaOrArrayEnd:
          if (c == ',') {
            ++pos;
            Point.State = Expect::Value;
            continue;
          }
          if (c != ']') return SyntaxFault(pos, "after array element");
          ++pos;
          if (Close()) return Status::Done;
          continue;
      }
    }
  }();
  // Running out of data is a fault only at the end of the stream. Blank input gives "EOF", while
  // "[1" has begun a value and gives "unexpected EOF". A bare "12" does not come here, as
  // ScanNumber accepts it at the end.
  if (status == Status::NeedMore && AtEnd) {
    Text = Point.StartedValue ? "unexpected EOF" : "EOF";
    return Status::Fault;
  }
  return status;
}

// At the first byte of a value: opens a container, or scans a token as far as the data goes.
// Done once the byte is taken and any token is complete.
StreamScanner::Status StreamScanner::BeginValue(unsigned char c) {
  Point.StartedValue = true;
  if (c == '[' || c == '{') {
    // Tested before the push, so MaxDepth containers may be open at once and the next bracket is
    // the one that faults.
    if (Point.Objects.size() == MaxDepth) return SyntaxFault(Point.Pos, "exceeded max depth");
    const bool isObject = c == '{';
    Point.Objects.push_back(isObject);
    if (Map != nullptr) Map->Open(isObject);
    ++Point.Pos;
    Point.State = isObject ? Expect::KeyOrEnd : Expect::ElementOrEnd;
    return Status::Done;
  }
  if (c == '"') {
    BeginToken(Pending::String);
    // An earlier key leaves this true, and the value would then be handed over as a key.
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
  return SyntaxFault(Point.Pos, "looking for beginning of value");
}

// TokenStart is the token's first byte, for a string its opening quote. Only a string moves Pos
// on; ScanNumber recognises a fresh number by Pos still being equal to TokenStart.
void StreamScanner::BeginToken(Pending token) {
  Token = token;
  TokenStart = Point.Pos;
  if (token == Pending::String) {
    Point.Pos = TokenStart + 1;
    StringIsAscii = true;
    StringHasEscape = false;
  }
}

// Closes the innermost array or object; true when that ends the top-level value.
bool StreamScanner::Close() {
  // The pop comes first so that AfterValue sees the enclosing container: in [{}] the brace leaves
  // the array on top, and a comma or ']' is due.
  Point.Objects.pop_back();
  if (Map != nullptr) Map->Close();
  return AfterValue();
}

// Sets what follows a complete value; true when it was the top-level one.
bool StreamScanner::AfterValue() {
  if (Point.Objects.empty()) return true;
  Point.State = Point.Objects.back() ? Expect::CommaOrObjectEnd : Expect::CommaOrArrayEnd;
  return false;
}

StreamScanner::Status StreamScanner::ResumeToken() {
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
StreamScanner::Status StreamScanner::ScanString() {
  std::size_t& pos = Point.Pos;
  for (;;) {
    // Eight bytes at a time while none of them ends the run of plain bytes; the zero padding
    // ends it at the latest.
    for (;;) {
      const std::uint64_t word = LoadEightBytes(Bytes + pos);
      const std::uint64_t stops =
          BytesEqual(word, '"') | BytesEqual(word, '\\') | BytesBelow(word, 0x20);
      // The top bit of a byte marks it as not ASCII.
      const std::uint64_t high = word & EachByte(0x80);
      if (stops == 0) {
        StringIsAscii = StringIsAscii && high == 0;
        pos += 8;
        continue;
      }
      // The lowest marked byte is the first in the text. For ab" the run is 2 and the mask below
      // is 0xFFFF, so bytes from the quote on have no say in whether this string is ASCII.
      const int run = std::countr_zero(stops) / 8;
      StringIsAscii = StringIsAscii && (high & ((std::uint64_t{1} << (8 * run)) - 1)) == 0;
      pos += static_cast<std::size_t>(run);
      break;
    }
    // The stop may be the padding itself, which would otherwise be reported as a control
    // character.
    if (pos >= Length) return Status::NeedMore;
    const unsigned char c = Bytes[pos];
    if (c == '"') {
      ++pos;
      Token = Pending::None;
      // The text between the quotes, its escapes still undecoded. With the opening quote at 10,
      // "ab" leaves pos at 14, so the view starts at 11 and has 14 - 1 - 11 = 2 bytes. It points
      // into the caller's buffer.
      const std::string_view raw(reinterpret_cast<const char*>(Bytes) + TokenStart + 1,
                                 pos - 1 - (TokenStart + 1));
      if (IsKey) {
        if (Map != nullptr) Map->Key(raw, StringHasEscape);
        Point.State = Expect::Colon;
        return Status::Done;
      }
      if (Map != nullptr) Map->String(raw, StringHasEscape, StringIsAscii);
      AfterValue();
      return Status::Done;
    }
    if (c < 0x20) return SyntaxFault(pos, "in string literal");
    // A backslash: resumes here if the escape is not all in yet.
    if (pos + 1 >= Length) return Status::NeedMore;
    const unsigned char escape = Bytes[pos + 1];
    StringHasEscape = true;
    if (escape == 'u') {
      // Digits are checked as far as they have arrived, but pos stays on the backslash until all
      // four are in, so a split escape is checked again from its start.
      for (std::size_t k = 2; k < 6; ++k) {
        if (pos + k >= Length) return Status::NeedMore;
        if (!IsHex(Bytes[pos + k])) {
          return SyntaxFault(pos + k, "in \\u hexadecimal character escape");
        }
      }
      pos += 6;
      continue;
    }
    // strchr also finds the terminating zero of its list, so a zero byte after the backslash has
    // to be refused separately.
    if (std::strchr("\"\\/bfnrt", escape) == nullptr || escape == 0) {
      return SyntaxFault(pos + 1, "in string escape code");
    }
    pos += 2;
  }
}

// Part remembers the place in the grammar between calls: -0.5e+3 passes through Minus, Zero,
// Point, Fraction, ExponentMark, ExponentSign and Exponent. The first byte that cannot continue
// the number ends it and is left for Scan.
StreamScanner::Status StreamScanner::ScanNumber() {
  std::size_t& pos = Point.Pos;
  if (pos == TokenStart) {
    Part = Bytes[pos] == '-'   ? NumberPart::Minus
           : Bytes[pos] == '0' ? NumberPart::Zero
                               : NumberPart::Integer;
    ++pos;
  }
  for (; pos < Length; ++pos) {
    const unsigned char c = Bytes[pos];
    switch (Part) {
      case NumberPart::Minus:
        if (!IsDigit(c)) return SyntaxFault(pos, "in numeric literal");
        Part = c == '0' ? NumberPart::Zero : NumberPart::Integer;
        continue;
      case NumberPart::Integer:
        // The inner loop stops on the last digit, as the outer loop's step moves past it. It may
        // look at the byte at Length, which is padding and no digit.
        if (IsDigit(c)) {
          while (IsDigit(Bytes[pos + 1])) ++pos;
          continue;
        }
        [[fallthrough]];
      // No digit may follow a leading zero: "01" ends as the number 0, and inside an array the 1
      // then faults after the element.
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
        if (!IsDigit(c)) return SyntaxFault(pos, "after decimal point in numeric literal");
        Part = NumberPart::Fraction;
        continue;
      case NumberPart::Fraction:
        if (IsDigit(c)) {
          while (IsDigit(Bytes[pos + 1])) ++pos;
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
        // The sign is optional, but at least one digit is not.
        [[fallthrough]];
      case NumberPart::ExponentSign:
        if (!IsDigit(c)) return SyntaxFault(pos, "in exponent of numeric literal");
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
  // More digits could still come until the stream ends. An unfinished "1." is not whole, so it
  // asks for more and Scan turns that into a fault.
  if (AtEnd && whole) return FinishNumber();
  return Status::NeedMore;
}

StreamScanner::Status StreamScanner::ScanLiteral() {
  std::size_t& pos = Point.Pos;
  const std::string_view word = Bytes[TokenStart] == 't'   ? "true"
                                : Bytes[TokenStart] == 'f' ? "false"
                                                           : "null";
  // A resumed literal is compared again from its second letter, a few bytes at most, so no
  // progress needs keeping.
  for (pos = TokenStart + 1; pos < TokenStart + word.size(); ++pos) {
    if (pos == Length) return Status::NeedMore;
    const char due = word[pos - TokenStart];
    if (Bytes[pos] != static_cast<unsigned char>(due)) {
      const std::string context = "in literal " + std::string(word) + " (expecting '" + due + "')";
      return SyntaxFault(pos, context.c_str());
    }
  }
  // What follows the word is not looked at here: in [nullx] the x is refused by the next state, as
  // a byte after an array element.
  Token = Pending::None;
  if (Map != nullptr) {
    if (word == "null") {
      Map->Null();
    } else {
      Map->Bool();
    }
  }
  AfterValue();
  return Status::Done;
}

// Pos must be one past the number's last byte, as the text handed over runs from TokenStart up to
// it.
StreamScanner::Status StreamScanner::FinishNumber() {
  Token = Pending::None;
  if (Map != nullptr) {
    Map->Number({reinterpret_cast<const char*>(Bytes) + TokenStart, Point.Pos - TokenStart});
  }
  AfterValue();
  return Status::Done;
}

}  // namespace input
