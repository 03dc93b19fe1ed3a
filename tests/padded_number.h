// Number texts as the reader hands them to the conversions: with bytes after them to read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/number.h"

inline std::optional<float> RoundPadded(std::string_view text) {
  const std::string padded = std::string(text) + std::string(8, ' ');
  return input::RoundToFloat({padded.data(), text.size()});
}

inline std::optional<std::int64_t> ParsePadded(std::string_view text) {
  const std::string padded = std::string(text) + std::string(8, ' ');
  return input::ParseInteger({padded.data(), text.size()});
}
