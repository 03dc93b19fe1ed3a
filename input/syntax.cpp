// JSON's token rules and the words for syntax faults.
#include "input/syntax.h"

#include <array>

#include "input/bytes.h"

namespace input {
namespace {

// The offending byte as a syntax fault shows it between single quotes: the character whose
// code point is the byte's value, with control and invisible ones escaped.
std::string ShowByte(unsigned char c) {
  static constexpr std::string_view Named[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
  if (c >= '\a' && c <= '\r') return std::string(Named[c - '\a']);
  if (c == '\'' || c == '\\') return {'\\', static_cast<char>(c)};
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
    static constexpr char Hex[] = "0123456789abcdef";
    return {'\\', 'x', Hex[c >> 4], Hex[c & 0xF]};
  }
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

// For each byte after a backslash, the byte its escape stands for; 'u' for \u, which four
// hexadecimal digits follow; 0 where it makes no escape.
constexpr std::array<unsigned char, 256> Unescaped = [] {
  std::array<unsigned char, 256> bytes{};
  constexpr std::string_view Letters = "\"\\/bfnrtu", Stands = "\"\\/\b\f\n\r\tu";
  for (std::size_t i = 0; i < Letters.size(); ++i) {
    bytes[static_cast<unsigned char>(Letters[i])] = static_cast<unsigned char>(Stands[i]);
  }
  return bytes;
}();

// Each byte's value as a hexadecimal digit; 16 where it is none.
constexpr std::array<unsigned char, 256> HexValues = [] {
  std::array<unsigned char, 256> values{};
  values.fill(16);
  for (unsigned char d = 0; d < 10; ++d) values['0' + d] = d;
  for (unsigned char d = 0; d < 6; ++d) values['a' + d] = values['A' + d] = 10 + d;
  return values;
}();

// The literal whose first byte is `first`: 't', 'f' or 'n'.
constexpr std::string_view LiteralOf(unsigned char first) {
  return first == 't' ? "true" : first == 'f' ? "false" : "null";
}

}  // namespace

Scan ScanLiteral(const unsigned char* bytes, std::size_t length, std::size_t& pos) {
  const std::string_view word = LiteralOf(bytes[pos]);
  for (const char expected : word) {
    if (pos == length) return Scan::NeedMore;
    if (bytes[pos] != static_cast<unsigned char>(expected)) return Scan::Fault;
    ++pos;
  }
  return Scan::Complete;
}

Scan ScanEscape(const unsigned char* bytes, std::size_t length, std::size_t& pos,
                std::uint32_t& code) {
  if (pos + 1 >= length) return Scan::NeedMore;
  code = Unescaped[bytes[pos + 1]];
  if (code == 0) {
    ++pos;
    return Scan::Fault;
  }
  if (code != 'u') {
    pos += 2;
    return Scan::Complete;
  }
  code = 0;
  for (std::size_t digit = pos + 2; digit < pos + 6; ++digit) {
    if (digit >= length) return Scan::NeedMore;
    const unsigned char value = HexValues[bytes[digit]];
    if (value == 16) {
      pos = digit;
      return Scan::Fault;
    }
    code = code * 16 + value;
  }
  pos += 6;
  return Scan::Complete;
}

std::string SyntaxFault(const unsigned char* bytes, std::size_t length, std::size_t at,
                        std::string_view context) {
  if (at >= length) return std::string(UnexpectedEof);
  std::string text = "invalid character '" + ShowByte(bytes[at]) + "' ";
  text += context;
  return text;
}

std::string_view ExpectedContext(Expect state, bool inObject) {
  switch (state) {
    case Expect::Colon:
      return "after object key";
    case Expect::AfterValue:
      return inObject ? "after object key:value pair" : "after array element";
    case Expect::KeyOrEnd:
    case Expect::Key:
      return "looking for beginning of object key string";
    case Expect::Value:
    case Expect::ElementOrEnd:
      break;
  }
  return "looking for beginning of value";
}

std::string_view NumberContext(NumberPart part) {
  switch (part) {
    case NumberPart::Point:
      return "after decimal point in numeric literal";
    case NumberPart::ExponentMark:
    case NumberPart::ExponentSign:
      return "in exponent of numeric literal";
    default:
      return "in numeric literal";
  }
}

std::string LiteralContext(const unsigned char* bytes, std::size_t first, std::size_t pos) {
  const std::string_view word = LiteralOf(bytes[first]);
  return "in literal " + std::string(word) + " (expecting '" + word[pos - first] + "')";
}

std::string StringFault(const unsigned char* bytes, std::size_t length, std::size_t at) {
  if (bytes[at] != '\\') return SyntaxFault(bytes, length, at, "in string literal");
  const bool hex = at + 1 < length && bytes[at + 1] == 'u';
  std::uint32_t code = 0;
  if (ScanEscape(bytes, length, at, code) != Scan::Fault) at = length;  // the stream ends in it
  return SyntaxFault(bytes, length, at,
                     hex ? "in \\u hexadecimal character escape" : "in string escape code");
}

}  // namespace input
