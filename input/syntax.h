// JSON's token rules: what is expected between tokens, the kind of value each byte begins, the
// literals, the escapes and the number grammar; and the words of every syntax fault. The
// checker (check.h) judges by these rules and the decoder reads escapes by them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/bytes.h"

namespace input {

// Nesting deeper than this many arrays and objects is a syntax fault.
constexpr std::size_t MaxDepth = 10000;

// How many arrays and objects are open around a token, for the tokens an entry list is made
// of: the first value is the list, its elements are the entries, and their members' keys and
// values are the fields.
constexpr std::size_t ListDepth = 0;
constexpr std::size_t EntryDepth = 1;
constexpr std::size_t MemberDepth = 2;

// What the text expects next, between tokens.
enum class Expect : std::uint8_t {
  Value,         // at the top, after ':' and after ',' in an array
  ElementOrEnd,  // after '['
  KeyOrEnd,      // after '{'
  Key,           // after ',' in an object
  Colon,         // after a key
  AfterValue,    // after a member's value or an element: ',' or the object's or array's end
};

// The failure where the stream ends inside the value, and the context of a syntax fault at
// the bracket or brace that opens one level too many.
inline constexpr std::string_view UnexpectedEof = "unexpected EOF";
inline constexpr std::string_view DepthContext = "exceeded max depth";

// What kind of value begins with each byte; None where none can.
enum class ValueKind : std::uint8_t { None, Container, String, Number, Literal };
inline constexpr std::array<ValueKind, 256> ValueKinds = [] {
  std::array<ValueKind, 256> kinds{};
  kinds['{'] = kinds['['] = ValueKind::Container;
  kinds['"'] = ValueKind::String;
  kinds['-'] = ValueKind::Number;
  for (int digit = '0'; digit <= '9'; ++digit)
    kinds[static_cast<std::size_t>(digit)] = ValueKind::Number;
  kinds['t'] = kinds['f'] = kinds['n'] = ValueKind::Literal;
  return kinds;
}();

// How far a token's scan got in the bytes at hand.
enum class Scan : std::uint8_t {
  Complete,  // the token is whole
  Fault,     // a byte breaks its rule
  NeedMore,  // the data ends before either shows
};

// Scans the literal (true, false or null) whose first byte is at bytes[pos], data up to
// `length`: Complete with `pos` past it; Fault with `pos` at the offending byte; NeedMore where
// the data ends inside it.
Scan ScanLiteral(const unsigned char* bytes, std::size_t length, std::size_t& pos);

// The escape whose backslash is at bytes[pos], data up to `length`: Complete with `pos` past
// it and `code` what it stands for (a byte, or the UTF-16 code unit of a \u escape); Fault with
// `pos` at the offending byte; NeedMore where the data ends.
Scan ScanEscape(const unsigned char* bytes, std::size_t length, std::size_t& pos,
                std::uint32_t& code);

// Where the scan of a number stands: the part of its grammar it has reached.
enum class NumberPart : std::uint8_t {
  Start,         // at its first byte
  Minus,         // after '-'
  Zero,          // after a leading 0
  Integer,       // in the digits before any point
  Point,         // after '.'
  Fraction,      // in the digits after the point
  ExponentMark,  // after 'e' or 'E'
  ExponentSign,  // after the exponent's sign
  Exponent,      // in the exponent's digits
};

// A number's digits as its scan meets them, so that a conversion need not read them again.
struct NumberValue {
  std::uint64_t Digits = 0;        // the digits before the exponent as one integer; wraps past 19
  std::size_t DigitCount = 0;      // how many, from the first that is not a zero
  std::size_t FractionDigits = 0;  // how many of them come after the point
  std::uint64_t Exponent = 0;      // the exponent's digits as one integer; wraps past 19
  std::size_t ExponentDigits = 0;  // none where the number has no exponent
  bool Negative = false;
  bool NegativeExponent = false;
  bool HasPoint = false;
};

// The one number grammar, resumable: each call scans on from where the last one stopped.
class NumberScanner {
 public:
  // Scans on from bytes[pos], data up to `length` and at least eight readable bytes after it,
  // none a digit: Complete with `pos` at the first byte that cannot go on the number; Fault
  // with `pos` at the offending byte; NeedMore with `pos` at `length`.
  [[gnu::always_inline]] inline Scan ScanOn(const unsigned char* bytes, std::size_t length,
                                            std::size_t& pos);

  NumberPart Part() const { return At; }
  // Whether the number is whole where the scan stopped, so that the end of the stream ends it.
  bool Whole() const {
    return At == NumberPart::Zero || At == NumberPart::Integer || At == NumberPart::Fraction ||
           At == NumberPart::Exponent;
  }
  const NumberValue& Value() const { return Parts; }

 private:
  NumberPart At = NumberPart::Start;
  NumberValue Parts;
};

// The words of a syntax fault: "invalid character 'C' CONTEXT" for bytes[at], or UnexpectedEof
// where `at` lies at or past `length`, the end of the stream.
std::string SyntaxFault(const unsigned char* bytes, std::size_t length, std::size_t at,
                        std::string_view context);

// The contexts: for a byte that cannot come where `state` is expected, inside an object when
// `inObject`; for a number that breaks its grammar in `part`; for a literal whose byte at
// `pos` breaks it (the literal began at `first`); and for a fault at bytes[at] inside a string
// (a control byte, or the backslash of an escape that is none).
std::string_view ExpectedContext(Expect state, bool inObject);
std::string_view NumberContext(NumberPart part);
std::string LiteralContext(const unsigned char* bytes, std::size_t first, std::size_t pos);
std::string StringFault(const unsigned char* bytes, std::size_t length, std::size_t at);

inline Scan NumberScanner::ScanOn(const unsigned char* bytes, std::size_t length,
                                  std::size_t& pos) {
  // Each part goes on into the next; where the data ends, At is where the scan stopped. A run
  // of digits stops at the end of the data, where no digit follows. The scan works on a copy
  // of what it found, which it keeps when it stops.
  NumberValue found = Parts;
  Scan scan = Scan::Fault;
  std::size_t count = 0;
  switch (At) {
    case NumberPart::Start:
      found.Negative = bytes[pos] == '-';
      if (found.Negative) ++pos;
      [[fallthrough]];
    case NumberPart::Minus:
      At = NumberPart::Minus;
      if (pos == length) goto needMore;
      if (!IsDigit(bytes[pos])) goto stop;
      if (bytes[pos] == '0') {
        ++pos;
        At = NumberPart::Zero;
        goto afterInteger;
      }
      [[fallthrough]];
    case NumberPart::Integer:
      count = TakeDigits(bytes + pos, found.Digits);
      pos += count;
      found.DigitCount += count;
      At = NumberPart::Integer;
      [[fallthrough]];
    case NumberPart::Zero:
    afterInteger:
      if (pos == length) goto needMore;
      if (bytes[pos] == '.') {
        ++pos;
        found.HasPoint = true;
        goto point;
      }
      if ((bytes[pos] | 0x20) != 'e') goto complete;
      ++pos;
      goto exponentMark;
    case NumberPart::Point:
    point:
      At = NumberPart::Point;
      if (pos == length) goto needMore;
      if (!IsDigit(bytes[pos])) goto stop;
      [[fallthrough]];
    case NumberPart::Fraction:
      for (; found.Digits == 0 && bytes[pos] == '0'; ++pos) ++found.FractionDigits;
      count = TakeDigits(bytes + pos, found.Digits);
      pos += count;
      found.DigitCount += count;
      found.FractionDigits += count;
      At = NumberPart::Fraction;
      if (pos == length) goto needMore;
      if ((bytes[pos] | 0x20) != 'e') goto complete;
      ++pos;
      [[fallthrough]];
    case NumberPart::ExponentMark:
    exponentMark:
      At = NumberPart::ExponentMark;
      if (pos == length) goto needMore;
      if (bytes[pos] == '+' || bytes[pos] == '-') {
        found.NegativeExponent = bytes[pos] == '-';
        ++pos;
        At = NumberPart::ExponentSign;
      }
      [[fallthrough]];
    case NumberPart::ExponentSign:
      if (pos == length) goto needMore;
      if (!IsDigit(bytes[pos])) goto stop;
      [[fallthrough]];
    case NumberPart::Exponent:
      count = TakeDigits(bytes + pos, found.Exponent);
      pos += count;
      found.ExponentDigits += count;
      At = NumberPart::Exponent;
      if (pos == length) goto needMore;
      goto complete;
  }
needMore:
  scan = Scan::NeedMore;
  goto stop;
complete:
  scan = Scan::Complete;
stop:
  Parts = found;
  return scan;
}

}  // namespace input
