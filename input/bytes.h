// The bytes of an export in bulk: classes of 64 bytes at a time, and eight at a time. This is
// the reader's only CPU-specific code (the vector units, chosen when the program runs); a plain
// C++ version stands beside each, and the tests run both.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace input {

// The eight bytes at p as one integer, the first byte lowest.
inline std::uint64_t LoadEightBytes(const unsigned char* p) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
  }
  return word;
}

// Stores `word` at p, the lowest byte first.
inline void StoreEightBytes(std::uint64_t word, char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &word, sizeof word);
  } else {
    for (int i = 0; i < 8; ++i, word >>= 8) p[i] = static_cast<char>(word & 0xFF);
  }
}

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The classes of a byte, one bit each, as the block masks hold them.
enum ByteClass : std::uint8_t {
  QuoteClass = 1,
  BackslashClass = 2,
  OperatorClass = 4,  // { } [ ] : ,
  SpaceClass = 8,     // space, tab, line feed, carriage return: JSON's whitespace
  ControlClass = 16,  // below 0x20
};

constexpr std::array<std::uint8_t, 256> ByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    if (c == '"') bits |= QuoteClass;
    if (c == '\\') bits |= BackslashClass;
    if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') bits |= OperatorClass;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') bits |= SpaceClass;
    if (c < 0x20) bits |= ControlClass;
    classes[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(bits);
  }
  return classes;
}();

constexpr bool IsOperator(unsigned char c) { return (ByteClasses[c] & OperatorClass) != 0; }
// Whether c ends a number or a literal: whitespace, an operator or a quote.
constexpr bool IsDelimiter(unsigned char c) {
  return (ByteClasses[c] & (QuoteClass | OperatorClass | SpaceClass)) != 0;
}

constexpr std::uint64_t EachByte(unsigned char c) { return 0x0101010101010101u * c; }

// How many of the bytes of `word`, the first lowest, are digits before one that is not (0 to 8).
constexpr int LeadingDigits(std::uint64_t word) {
  // A digit is now 0 to 9; any other byte has a bit in its high half, or gets one from 6 (a
  // carry from a byte of 0xFA or more reaches only bytes after that one).
  const std::uint64_t values = word ^ EachByte('0');
  const std::uint64_t others = (values | (values + EachByte(6))) & EachByte(0xF0);
  return others == 0 ? 8 : std::countr_zero(others) / 8;
}

// Appends the digits from p on to `value`, eight at a time (bytes after them are read but do not
// count), and returns how many there are. `value` wraps past 19 digits.
inline std::size_t TakeDigits(const unsigned char* p, std::uint64_t& value) {
  static constexpr std::uint64_t PowersOfTen[9] = {1,      10,      100,      1000,     10000,
                                                   100000, 1000000, 10000000, 100000000};
  for (std::size_t count = 0;; count += 8) {
    const std::uint64_t word = LoadEightBytes(p + count);
    const int digits = LeadingDigits(word);
    if (digits == 0) return count;
    // The digits' values, the first lowest, moved up so that zeros stand before them.
    std::uint64_t chunk = (word ^ EachByte('0')) << (8 * (8 - digits));
    chunk = chunk * 10 + (chunk >> 8);  // pairs of digits
    chunk = (((chunk & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
             (((chunk >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
            32;
    value = value * PowersOfTen[digits] + chunk;
    if (digits < 8) return count + static_cast<std::size_t>(digits);
  }
}

// The high bit of each byte of `word` below `limit` (at most 0x80). Exact up to the first such
// byte; bytes after it may show as well.
constexpr std::uint64_t BytesBelow(std::uint64_t word, unsigned char limit) {
  return (word - EachByte(limit)) & ~word & EachByte(0x80);
}

// The high bit of each byte of `word` equal to `c`, exact up to the first one.
constexpr std::uint64_t BytesEqual(std::uint64_t word, unsigned char c) {
  return BytesBelow(word ^ EachByte(c), 1);
}

// One bit for each byte of a 64-byte block, bit i for byte i.
struct BlockMasks {
  std::uint64_t Quote = 0;      // "
  std::uint64_t Backslash = 0;  // the reverse solidus
  std::uint64_t Operator = 0;   // { } [ ] : ,
  std::uint64_t Space = 0;      // space, tab, line feed, carriage return
  std::uint64_t Control = 0;    // below 0x20
};

// Classifies `count` blocks of 64 bytes from `bytes` into `masks`, with the widest vector unit
// this CPU has (or plain C++ where the build has none).
void ClassifyBlocks(const unsigned char* bytes, std::size_t count, BlockMasks* masks);

// The ways this build and CPU can classify blocks, plain C++ first, by name: for tests.
struct Classifier {
  std::string Name;
  void (*Classify)(const unsigned char* bytes, std::size_t count, BlockMasks* masks);
};
std::vector<Classifier> Classifiers();

}  // namespace input
