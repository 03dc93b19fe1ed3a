// The bytes between a JSON string's quotes, as UTF-8 text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "input/bytes.h"

namespace input {

// Bytes beyond a decoded text's end that DecodeString may write over, and that must be
// readable after `raw`: it moves plain ASCII sixteen bytes at a time.
inline constexpr std::size_t DecodeSlack = 16;

// Room for any text of `rawBytes` decoded, slack included: an invalid byte becomes three.
constexpr std::size_t RoomToDecode(std::size_t rawBytes) { return 3 * rawBytes + DecodeSlack; }

// How many bytes the text `raw` decodes to, and from its first `plain` bytes, plain ASCII
// already in place, the rest of it into `out`.
std::size_t DecodedSize(std::string_view raw);
std::size_t DecodeRest(std::string_view raw, std::size_t plain, char* out);

// Decodes `raw`, the bytes of a sound string, into `out` and returns the bytes written:
// escapes resolved, \u0000 as a NUL, each unpaired \u surrogate and each byte of invalid UTF-8
// as U+FFFD. The result is valid UTF-8, DecodedSize(raw) bytes long; `out` must have
// RoomToDecode(raw.size()) bytes, or DecodeSlack after that size. Plain ASCII, the common
// text, is copied as it is checked.
inline std::size_t DecodeString(std::string_view raw, char* out) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(raw.data());
  std::size_t plain = 0;
  for (;;) {  // the last sixteen bytes may run past the text
    const std::size_t run = CopyPlainBytes(bytes + plain, out + plain);
    if (run < 16 || plain + 16 >= raw.size()) {
      plain += std::min(run, raw.size() - plain);
      break;
    }
    plain += 16;
  }
  return plain == raw.size() ? plain : DecodeRest(raw, plain, out);
}

}  // namespace input
