// The bytes between a JSON string's quotes, as UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace input {

// Decodes `raw`, the bytes of a sound string, into `out` and returns the bytes written:
// escapes resolved, \u0000 as a NUL, each unpaired \u surrogate and each byte of invalid UTF-8
// as U+FFFD. The result is valid UTF-8 and DecodedSize(raw) bytes long.
std::size_t DecodeString(std::string_view raw, char* out);
std::size_t DecodedSize(std::string_view raw);

}  // namespace input
