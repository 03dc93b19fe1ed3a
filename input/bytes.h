// The bytes of an export in bulk, eight or sixteen at a time. The string scan and the copy of
// plain text are the reader's only CPU-specific code (SSE2, which every x86-64 CPU has;
// LOGCONV_NO_SIMD leaves it out); a plain C++ version stands beside each, and the tests run both.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(LOGCONV_NO_SIMD) && (defined(__x86_64__) || defined(_M_X64)) && defined(__SSE2__)
#define LOGCONV_SSE2 1
#include <emmintrin.h>
#endif

namespace input {

// Words of eight bytes are read and written with the first byte lowest, as every target has it.
static_assert(std::endian::native == std::endian::little);

inline std::uint64_t LoadEightBytes(const unsigned char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// JSON's whitespace: space, tab, line feed and carriage return.
constexpr bool IsSpace(unsigned char c) {
  constexpr std::uint64_t Spaces = std::uint64_t{1} << ' ' | std::uint64_t{1} << '\t' |
                                   std::uint64_t{1} << '\n' | std::uint64_t{1} << '\r';
  return c <= ' ' && (Spaces >> c & 1) != 0;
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
    std::uint64_t group = (word ^ EachByte('0')) << (8 * (8 - digits));
    group = group * 10 + (group >> 8);  // pairs of digits
    group = (((group & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
             (((group >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
            32;
    value = value * PowersOfTen[digits] + group;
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

// The first byte from `p` on where a string's plain bytes stop: a quote, a backslash or a
// control byte (below 0x20). `p` must run on to such a byte and sixteen more readable ones;
// the zero padding after the bytes at hand stops it at their end. Eight bytes at a time.
inline const unsigned char* FindStringStopPlainly(const unsigned char* p) {
  for (;; p += 8) {
    const std::uint64_t word = LoadEightBytes(p);
    // Each exact up to its first byte, so their lowest is exact.
    const std::uint64_t stops =
        BytesEqual(word, '"') | BytesEqual(word, '\\') | BytesBelow(word, 0x20);
    if (stops != 0) return p + std::countr_zero(stops) / 8;
  }
}

// The same, sixteen bytes at a time where the build has SSE2 (every x86-64 CPU has it).
inline const unsigned char* FindStringStop(const unsigned char* p) {
#ifdef LOGCONV_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  for (;; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, lastControl), lastControl);
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), control);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#else
  return FindStringStopPlainly(p);
#endif
}

// Copies the sixteen bytes at `from` to `to`, and says how many of them, from the first on,
// are plain ASCII that no JSON string decodes: those before the first backslash or byte of
// 0x80 or more (16 where there is none). Eight bytes at a time.
inline std::size_t CopyPlainBytesPlainly(const unsigned char* from, char* to) {
  std::size_t plain = 0;
  for (std::size_t half = 0; half < 16; half += 8) {
    const std::uint64_t word = LoadEightBytes(from + half);
    std::memcpy(to + half, &word, sizeof word);
    const std::uint64_t stops = (word & EachByte(0x80)) | BytesEqual(word, '\\');
    if (plain == half) plain += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
  }
  return plain;
}

// The same, sixteen bytes at once where the build has SSE2.
inline std::size_t CopyPlainBytes(const unsigned char* from, char* to) {
#ifdef LOGCONV_SSE2
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
  // A byte's high bit, or the whole of a backslash.
  const auto stops = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(x, _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')))));
  return stops == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(stops));
#else
  return CopyPlainBytesPlainly(from, to);
#endif
}

}  // namespace input
