// The bytes between a JSON string's quotes, as UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace input {

// Decodes `raw` into `out`, which has room for 3 * raw.size() bytes, and returns the bytes
// written: escapes resolved, \u0000 as a NUL, each unpaired \u surrogate and each byte of
// invalid UTF-8 as U+FFFD. The result is valid UTF-8.
std::size_t DecodeString(std::string_view raw, char* out);

}  // namespace input
