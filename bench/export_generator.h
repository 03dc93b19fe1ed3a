// Deterministic exports of log entries, shaped like real ones, for the benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bench {

struct ExportShape {
  std::uint64_t Entries = 1000;
  // The closing ']' becomes '}', so that the very last byte is a syntax fault.
  bool FaultAtEnd = false;
  std::uint64_t Seed = 0x5EED'2026'1215;
};

// Hands the export to `sink` in pieces of about 64 KiB, in order. The same shape always
// gives the same bytes: an array of objects with IPv4 and IPv6 addresses, names (some
// non-ASCII, some with \u escapes, some empty, null or missing), ports, timestamps between
// 1.6e9 and 1.8e9 with fractions, some keys in other letter case, some unknown members with
// nested values, and some entries pretty-printed over several lines.
void GenerateExport(const ExportShape& shape, const std::function<void(std::string_view)>& sink);

// The whole export in one string.
std::string GenerateExport(const ExportShape& shape);

}  // namespace bench
