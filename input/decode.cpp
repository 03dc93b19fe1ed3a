// JSON string decoding.
#include "input/decode.h"

#include <cstdint>

#include "input/syntax.h"

namespace input {
namespace {

// Length of the valid UTF-8 sequence starting at s[0], or 0 if none starts there.
std::size_t ValidSequenceLength(const unsigned char* s, std::size_t available) {
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < available && s[i] >= low && s[i] <= high;
  };
  if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;  // no encoded surrogates
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The four hex digits after "\u" at raw[i].
std::uint32_t ReadHex4(std::string_view raw, std::size_t i) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k)
    value = value * 16 + static_cast<std::uint32_t>(HexValue(raw[i + 2 + k]));
  return value;
}

char* PutCodePoint(std::uint32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

constexpr std::uint32_t Replacement = 0xFFFD;

bool IsHighSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::size_t DecodeString(std::string_view raw, char* out) {
  char* const start = out;
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t size = raw.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = s[i];
    if (c != '\\') {
      const std::size_t length = ValidSequenceLength(s + i, size - i);
      if (length == 0) {
        out = PutCodePoint(Replacement, out);
        ++i;
      } else {
        for (std::size_t k = 0; k < length; ++k) *out++ = static_cast<char>(s[i + k]);
        i += length;
      }
      continue;
    }
    const auto escape = static_cast<unsigned char>(raw[i + 1]);
    if (escape != 'u') {
      *out++ = static_cast<char>(Unescaped(escape));
      i += 2;
      continue;
    }
    std::uint32_t code = ReadHex4(raw, i);
    i += 6;
    if (IsHighSurrogate(code) && i + 6 <= size && raw[i] == '\\' && raw[i + 1] == 'u') {
      const std::uint32_t low = ReadHex4(raw, i);
      if (IsLowSurrogate(low)) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
    }
    if (IsHighSurrogate(code) || IsLowSurrogate(code)) code = Replacement;
    out = PutCodePoint(code, out);
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace input
