// JSON string decoding.
#include "input/decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// The length of code point `c` in UTF-8, and its bytes at out[at] where Put.
template <bool Put>
std::size_t PutCodePoint(std::uint32_t c, char* out, std::size_t at) {
  const std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  if constexpr (Put) {
    out += at;
    if (length == 1) {
      out[0] = static_cast<char>(c);
      return 1;
    }
    // The lead byte's marker: as many high bits as the sequence has bytes.
    const auto lead = static_cast<std::uint32_t>(0xFF00 >> length);
    out[0] = static_cast<char>((lead | (c >> (6 * (length - 1)))) & 0xFF);
    for (std::size_t k = 1; k < length; ++k) {
      out[k] = static_cast<char>(0x80 | ((c >> (6 * (length - 1 - k))) & 0x3F));
    }
  }
  return length;
}

constexpr std::uint32_t Replacement = 0xFFFD;

bool IsHighSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes raw[i, ...) into out[i, ...), which holds what came before, where Put; else only
// counts the bytes.
template <bool Put>
std::size_t Decode(std::string_view raw, std::size_t i, char* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t size = raw.size();
  std::size_t written = i;
  while (i < size) {
    if constexpr (Put) {
      if (s[i] < 0x80 && s[i] != '\\') {  // a run of plain ASCII, sixteen bytes at a time
        const std::size_t run = std::min(CopyPlainBytes(s + i, out + written), size - i);
        i += run;
        written += run;
        continue;
      }
    }
    if (s[i] != '\\') {
      const std::size_t length = ValidSequenceLength(s + i, size - i);
      if (length == 0) {
        written += PutCodePoint<Put>(Replacement, out, written);
        ++i;
      } else {
        if constexpr (Put) std::memcpy(out + written, s + i, length);
        written += length;
        i += length;
      }
      continue;
    }
    // The checker found every escape sound.
    std::uint32_t code = 0;
    static_cast<void>(ScanEscape(s, size, i, code));
    std::size_t next = i;
    std::uint32_t low = 0;
    if (IsHighSurrogate(code) && next < size && s[next] == '\\' &&
        ScanEscape(s, size, next, low) == Scan::Complete && IsLowSurrogate(low)) {
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i = next;
    }
    if (IsHighSurrogate(code) || IsLowSurrogate(code)) code = Replacement;
    written += PutCodePoint<Put>(code, out, written);
  }
  return written;
}

}  // namespace

std::size_t DecodedSize(std::string_view raw) { return Decode<false>(raw, 0, nullptr); }
std::size_t DecodeRest(std::string_view raw, std::size_t plain, char* out) {
  return Decode<true>(raw, plain, out);
}

}  // namespace input
