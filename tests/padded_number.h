// Number texts as the reader hands them to the conversions: scanned by its number scanner,
// with bytes after them to read.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/number.h"
#include "input/syntax.h"

// The scan of the valid number that fills the first `length` bytes of `padded`.
inline input::NumberValue ScanNumber(const std::string& padded, std::size_t length) {
  input::NumberScanner scanner;
  std::size_t pos = 0;
  static_cast<void>(
      scanner.ScanOn(reinterpret_cast<const unsigned char*>(padded.data()), length, pos));
  EXPECT_TRUE(scanner.Whole() && pos == length) << "not a whole JSON number: " << padded;
  return scanner.Value();
}

inline std::optional<float> RoundPadded(std::string_view text) {
  const std::string padded = std::string(text) + std::string(8, ' ');
  return input::RoundToFloat(ScanNumber(padded, text.size()), {padded.data(), text.size()});
}

inline std::optional<std::int64_t> ParsePadded(std::string_view text) {
  const std::string padded = std::string(text) + std::string(8, ' ');
  return input::ToInteger(ScanNumber(padded, text.size()));
}
