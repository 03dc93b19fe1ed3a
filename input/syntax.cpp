// JSON's token rules and the words for syntax faults.
#include "input/syntax.h"

#include <bit>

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

// The number of digits that begin at s (zero bytes follow the data, so the run ends there).
std::size_t DigitRun(const unsigned char* s) {
  for (std::size_t count = 0;; count += 8) {
    const int digits = LeadingDigits(LoadEightBytes(s + count));
    if (digits < 8) return count + static_cast<std::size_t>(digits);
  }
}

}  // namespace

Scan ScanEscape(const unsigned char* bytes, std::size_t length, std::size_t& pos,
                const char*& context) {
  if (pos + 1 >= length) return Scan::NeedMore;
  const unsigned char letter = bytes[pos + 1];
  if (Unescaped(letter) == 0) {
    ++pos;
    context = "in string escape code";
    return Scan::Fault;
  }
  if (letter != 'u') {
    pos += 2;
    return Scan::Complete;
  }
  for (std::size_t digit = pos + 2; digit < pos + 6; ++digit) {
    if (digit >= length) return Scan::NeedMore;
    if (!IsHex(bytes[digit])) {
      pos = digit;
      context = "in \\u hexadecimal character escape";
      return Scan::Fault;
    }
  }
  pos += 6;
  return Scan::Complete;
}

Scan ScanNumber(const unsigned char* bytes, std::size_t length, std::size_t& pos,
                NumberPart& part) {
  // Each part goes on into the next; where the data ends, `part` is where the scan stopped.
  switch (part) {
    case NumberPart::Start:
      if (bytes[pos] == '-') ++pos;
      [[fallthrough]];
    case NumberPart::Minus:
      part = NumberPart::Minus;
      if (pos == length) return Scan::NeedMore;
      if (!IsDigit(bytes[pos])) return Scan::Fault;
      if (bytes[pos++] == '0') {
        part = NumberPart::Zero;
        goto afterInteger;
      }
      [[fallthrough]];
    case NumberPart::Integer:
      pos += DigitRun(bytes + pos);
      part = NumberPart::Integer;
      [[fallthrough]];
    case NumberPart::Zero:
    afterInteger:
      if (pos == length) return Scan::NeedMore;
      if (bytes[pos] == '.') {
        ++pos;
        goto point;
      }
      if ((bytes[pos] | 0x20) != 'e') return Scan::Complete;
      ++pos;
      goto exponentMark;
    case NumberPart::Point:
    point:
      part = NumberPart::Point;
      if (pos == length) return Scan::NeedMore;
      if (!IsDigit(bytes[pos])) return Scan::Fault;
      [[fallthrough]];
    case NumberPart::Fraction:
      pos += DigitRun(bytes + pos);
      part = NumberPart::Fraction;
      if (pos == length) return Scan::NeedMore;
      if ((bytes[pos] | 0x20) != 'e') return Scan::Complete;
      ++pos;
      [[fallthrough]];
    case NumberPart::ExponentMark:
    exponentMark:
      part = NumberPart::ExponentMark;
      if (pos == length) return Scan::NeedMore;
      if (bytes[pos] == '+' || bytes[pos] == '-') {
        ++pos;
        part = NumberPart::ExponentSign;
      }
      [[fallthrough]];
    case NumberPart::ExponentSign:
      if (pos == length) return Scan::NeedMore;
      if (!IsDigit(bytes[pos])) return Scan::Fault;
      [[fallthrough]];
    case NumberPart::Exponent:
      pos += DigitRun(bytes + pos);
      part = NumberPart::Exponent;
      return pos == length ? Scan::NeedMore : Scan::Complete;
  }
  return Scan::Fault;
}

const char* NumberFaultContext(NumberPart part) {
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

std::string SyntaxFault(const unsigned char* bytes, std::size_t length, std::size_t at,
                        std::string_view context) {
  if (at >= length) return "unexpected EOF";
  std::string text = "invalid character '" + ShowByte(bytes[at]) + "' ";
  text += context;
  return text;
}

std::string DescribeStringFault(const unsigned char* bytes, std::size_t length, std::size_t at) {
  if (bytes[at] != '\\') return SyntaxFault(bytes, length, at, "in string literal");
  const char* context = nullptr;
  if (ScanEscape(bytes, length, at, context) != Scan::Fault) return "unexpected EOF";
  return SyntaxFault(bytes, length, at, context);
}

std::string DescribeFault(const unsigned char* bytes, std::size_t length, std::size_t pos,
                          Expect state, bool inObject) {
  const char* const afterValue = inObject ? "after object key:value pair" : "after array element";
  const unsigned char c = pos < length ? bytes[pos] : 0;
  switch (state) {
    case Expect::Colon:
      return SyntaxFault(bytes, length, pos, "after object key");
    case Expect::CommaOrObjectEnd:
    case Expect::CommaOrArrayEnd:
      return SyntaxFault(bytes, length, pos, afterValue);
    case Expect::KeyOrEnd:
    case Expect::Key:
      return SyntaxFault(bytes, length, pos, "looking for beginning of object key string");
    case Expect::Value:
    case Expect::ElementOrEnd:
      break;
  }
  if (c == '-' || IsDigit(c)) {
    NumberPart part = NumberPart::Start;
    const Scan scan = ScanNumber(bytes, length, pos, part);
    return SyntaxFault(bytes, length, pos,
                       scan == Scan::Fault ? NumberFaultContext(part) : afterValue);
  }
  if (c == 't' || c == 'f' || c == 'n') {
    const std::string_view word = LiteralOf(c);
    const std::size_t matching = MatchingBytes(bytes + pos, word);
    if (matching == word.size()) return SyntaxFault(bytes, length, pos + matching, afterValue);
    const std::string context =
        "in literal " + std::string(word) + " (expecting '" + word[matching] + "')";
    return SyntaxFault(bytes, length, pos + matching, context);
  }
  return SyntaxFault(bytes, length, pos, "looking for beginning of value");
}

}  // namespace input
