// JSON's token rules, each written once (literals, escapes, numbers, what follows a value),
// and the words for a syntax fault. The checker (check.cpp) judges by these rules, the mapper
// (map.cpp) and the decoder go by them, and DescribeFault words what the checker finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace input {

// Nesting deeper than this many arrays and objects is a syntax fault.
constexpr std::size_t MaxDepth = 10000;

// What the text expects next, between tokens.
enum class Expect : std::uint8_t {
  Value,             // at the top, after ':' and after ',' in an array
  ElementOrEnd,      // after '['
  KeyOrEnd,          // after '{'
  Key,               // after ',' in an object
  Colon,             // after a key
  CommaOrObjectEnd,  // after a member's value
  CommaOrArrayEnd,   // after an element
};

// What follows a complete value inside an object or an array.
constexpr Expect AfterValue(bool inObject) {
  return inObject ? Expect::CommaOrObjectEnd : Expect::CommaOrArrayEnd;
}

// How far a token's scan got in the bytes at hand.
enum class Scan : std::uint8_t {
  Complete,  // the token is whole
  Fault,     // a byte breaks its rule
  NeedMore,  // the data ends before either shows
};

// The literal whose first byte is `first`: 't', 'f' or 'n'.
constexpr std::string_view LiteralOf(unsigned char first) {
  return first == 't' ? "true" : first == 'f' ? "false" : "null";
}

// How many of the bytes at `p` agree with `word`, up to the first that differs.
inline std::size_t MatchingBytes(const unsigned char* p, std::string_view word) {
  std::size_t i = 0;
  while (i < word.size() && p[i] == static_cast<unsigned char>(word[i])) ++i;
  return i;
}

// The byte that the escape of `letter` (the byte after a backslash) stands for; 'u' for \u,
// which four hexadecimal digits follow; 0 where the letter makes no escape.
constexpr unsigned char Unescaped(unsigned char letter) {
  constexpr std::string_view Letters = "\"\\/bfnrtu", Bytes = "\"\\/\b\f\n\r\tu";
  const std::size_t at = Letters.find(static_cast<char>(letter));
  return at == Letters.npos ? 0 : static_cast<unsigned char>(Bytes[at]);
}

// The escape whose backslash is at bytes[pos], data up to `length`: Complete with `pos` past
// it; Fault with `pos` at the offending byte and `context` set; NeedMore where the data ends.
Scan ScanEscape(const unsigned char* bytes, std::size_t length, std::size_t& pos,
                const char*& context);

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

// Scans a number on from bytes[pos] in `part`, data up to `length` and zero bytes after it:
// Complete with `pos` at the first byte that cannot go on the number; Fault with `pos` at the
// offending byte; NeedMore with `pos` at `length`, and `part` where to resume.
Scan ScanNumber(const unsigned char* bytes, std::size_t length, std::size_t& pos, NumberPart& part);
// Whether a number that stops in `part` is whole, so that the end of the stream ends it.
constexpr bool IsWhole(NumberPart part) {
  return part == NumberPart::Zero || part == NumberPart::Integer || part == NumberPart::Fraction ||
         part == NumberPart::Exponent;
}
// The context of a syntax fault in `part`.
const char* NumberFaultContext(NumberPart part);

// "invalid character 'C' CONTEXT" for bytes[at], or "unexpected EOF" where `at` lies at or
// past `length`, the end of the stream.
std::string SyntaxFault(const unsigned char* bytes, std::size_t length, std::size_t at,
                        std::string_view context);

// The words for a fault inside a string at bytes[at]: a control byte, or the backslash of an
// escape that is none, or that the stream (ending at `length`) ends inside.
std::string DescribeStringFault(const unsigned char* bytes, std::size_t length, std::size_t at);

// The words for the first syntax fault from a sound point: a token other than a string begins
// at bytes[pos] where `state` is expected, inside an object when `inObject`. The fault lies in
// that token, or just after it, or at the end of the stream, which is at `length`.
std::string DescribeFault(const unsigned char* bytes, std::size_t length, std::size_t pos,
                          Expect state, bool inObject);

}  // namespace input
