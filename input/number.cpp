// Exact decimal-to-float rounding and integer parsing for JSON numbers.
#include "input/number.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace input {
namespace {

__extension__ typedef unsigned __int128 Uint128;

// Digits kept from the text; more never change the rounding beyond "something follows".
// Every point halfway between two floats has at most 113 significant digits, so a value cut
// after 128 digits lies on the same side of each halfway point as the whole value, or on
// one when the cut-off digits are all zero.
constexpr int KeptDigits = 128;

constexpr int MantissaBits = 24;   // with the hidden bit
constexpr int MinExponent = -149;  // of the last mantissa bit, subnormals included
constexpr int MaxExponent = 104;   // (2^24 - 1) * 2^104 is the largest float

struct Decimal {
  bool Negative = false;
  std::array<std::uint8_t, KeptDigits> Digits{};  // significant digits, first one non-zero
  int Count = 0;
  bool Truncated = false;          // a non-zero digit was dropped after the kept ones
  std::int64_t PointPosition = 0;  // value = 0.D1D2... * 10^PointPosition
};

Decimal Parse(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.Negative = true;
    ++i;
  }
  auto take = [&d](char c) {
    const auto digit = static_cast<std::uint8_t>(c - '0');
    if (d.Count == 0 && digit == 0) return;  // a leading zero
    if (d.Count < KeptDigits) {
      d.Digits[static_cast<std::size_t>(d.Count++)] = digit;
    } else if (digit != 0) {
      d.Truncated = true;
    }
  };
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    take(text[i]);
    if (d.Count > 0) ++d.PointPosition;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (d.Count == 0 && text[i] == '0') --d.PointPosition;
      take(text[i]);
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (text[i] == '+' || text[i] == '-') negativeExponent = text[i++] == '-';
    // Saturates far beyond any float; the point position then decides on its own.
    std::int64_t exponent = 0;
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    d.PointPosition += negativeExponent ? -exponent : exponent;
  }
  while (d.Count > 0 && d.Digits[static_cast<std::size_t>(d.Count - 1)] == 0) --d.Count;
  return d;
}

// An unsigned integer of up to 1280 bits, enough for the kept digits scaled by the powers
// of ten and two that put a float's range on integers.
class BigInteger {
 public:
  explicit BigInteger(std::uint32_t value) { Words[0] = value; }

  void MultiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < Used; ++i) {
      const std::uint64_t product = std::uint64_t{Words[i]} * factor + carry;
      Words[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) Words[Used++] = static_cast<std::uint32_t>(carry);
  }
  void Add(std::uint32_t value) {
    std::uint64_t carry = value;
    for (int i = 0; i < Used && carry != 0; ++i) {
      const std::uint64_t sum = std::uint64_t{Words[i]} + carry;
      Words[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    if (carry != 0) Words[Used++] = static_cast<std::uint32_t>(carry);
  }
  void MultiplyByPowerOfTen(std::int64_t exponent) {
    for (; exponent >= 9; exponent -= 9) MultiplyBy(1'000'000'000);
    for (; exponent > 0; --exponent) MultiplyBy(10);
  }
  void ShiftLeft(std::int64_t bits) {
    const int wordShift = static_cast<int>(bits / 32);
    const int bitShift = static_cast<int>(bits % 32);
    if (bitShift != 0) {
      std::uint32_t carry = 0;
      for (int i = 0; i < Used; ++i) {
        const std::uint32_t word = Words[i];
        Words[i] = (word << bitShift) | carry;
        carry = word >> (32 - bitShift);
      }
      if (carry != 0) Words[Used++] = carry;
    }
    if (wordShift != 0) {
      for (int i = Used - 1; i >= 0; --i) Words[i + wordShift] = Words[i];
      for (int i = 0; i < wordShift; ++i) Words[i] = 0;
      Used += wordShift;
    }
  }
  // -1, 0 or 1 as *this is less than, equal to or greater than other.
  int Compare(const BigInteger& other) const {
    const int used = Trimmed(), otherUsed = other.Trimmed();
    if (used != otherUsed) return used < otherUsed ? -1 : 1;
    for (int i = used - 1; i >= 0; --i) {
      if (Words[i] != other.Words[i]) return Words[i] < other.Words[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  int Trimmed() const {
    int used = Used;
    while (used > 0 && Words[used - 1] == 0) --used;
    return used;
  }

  std::uint32_t Words[40] = {};
  int Used = 1;
};

// floor(value / 2^shift) for value = digits * 10^powerOfTen, with whether it was inexact;
// the quotient must be below 2^32.
struct Quotient {
  std::uint64_t Value;
  bool Inexact;
};

Quotient DivideExactly(const Decimal& d, std::int64_t powerOfTen, std::int64_t shift,
                       double estimate) {
  BigInteger numerator(0);
  for (int i = 0; i < d.Count; ++i) {
    numerator.MultiplyBy(10);
    numerator.Add(d.Digits[static_cast<std::size_t>(i)]);
  }
  BigInteger denominator(1);
  if (powerOfTen >= 0) {
    numerator.MultiplyByPowerOfTen(powerOfTen);
  } else {
    denominator.MultiplyByPowerOfTen(-powerOfTen);
  }
  if (shift >= 0) {
    denominator.ShiftLeft(shift);
  } else {
    numerator.ShiftLeft(-shift);
  }
  // The estimate is within a unit or two; correct it against the exact products.
  auto times = [&denominator](std::uint64_t q) {
    BigInteger product = denominator;
    product.MultiplyBy(static_cast<std::uint32_t>(q));
    return product;
  };
  std::uint64_t q = estimate < 1 ? 0 : static_cast<std::uint64_t>(estimate);
  if (q > 0xFFFFFFFE) q = 0xFFFFFFFE;
  while (q > 0 && times(q).Compare(numerator) > 0) --q;
  while (q < 0xFFFFFFFF && times(q + 1).Compare(numerator) <= 0) ++q;
  return {q, times(q).Compare(numerator) != 0};
}

// Rounds mantissa * 2^exponent plus a fraction (half bit `guard`, rest `sticky`) to a float.
std::optional<float> Assemble(bool negative, std::uint64_t mantissa, int exponent, bool guard,
                              bool sticky) {
  if (guard && (sticky || (mantissa & 1) != 0)) ++mantissa;
  if (mantissa == (std::uint64_t{1} << MantissaBits)) {
    mantissa >>= 1;
    ++exponent;
  }
  if (exponent > MaxExponent) return std::nullopt;
  const float magnitude = std::ldexp(static_cast<float>(mantissa), exponent);
  return negative ? -magnitude : magnitude;
}

std::optional<float> RoundDecimal(const Decimal& d) {
  if (d.Count == 0) return d.Negative ? -0.0f : 0.0f;
  if (d.PointPosition > 39) return std::nullopt;                // at least 10^39
  if (d.PointPosition < -45) return d.Negative ? -0.0f : 0.0f;  // below 10^-46, half of 2^-149

  // value = digits * 10^powerOfTen, digits read as one integer.
  const std::int64_t powerOfTen = d.PointPosition - d.Count;
  double leading = 0;
  for (int i = 0; i < d.Count && i < 19; ++i)
    leading = leading * 10 + d.Digits[static_cast<std::size_t>(i)];
  const double approximate =
      leading * std::pow(10.0, static_cast<double>(d.PointPosition - std::min(d.Count, 19)));
  int binaryExponent = 0;  // approximate = f * 2^binaryExponent, f in [0.5, 1)
  std::frexp(approximate, &binaryExponent);

  // Find the exponent of the last mantissa bit, then floor(value / 2^(exponent - 1)), whose
  // last bit is the half bit. The approximation may be one off near a power of two.
  int exponent = std::max(binaryExponent - MantissaBits, MinExponent);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::int64_t shift = exponent - 1;
    const Quotient q =
        DivideExactly(d, powerOfTen, shift, std::ldexp(approximate, -static_cast<int>(shift)));
    if (q.Value >= (std::uint64_t{2} << MantissaBits)) {
      ++exponent;
      continue;
    }
    if (q.Value < (std::uint64_t{1} << MantissaBits) && exponent > MinExponent) {
      --exponent;
      continue;
    }
    return Assemble(d.Negative, q.Value >> 1, exponent, (q.Value & 1) != 0,
                    q.Inexact || d.Truncated);
  }
  return std::nullopt;  // not reached: each attempt moves the exponent toward the answer
}

int BitLength(std::uint64_t value) { return value == 0 ? 0 : 64 - __builtin_clzll(value); }

constexpr std::uint64_t PowersOfTen[20] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};

// The common case in 128-bit arithmetic: at most 19 digits and at most 19 of them after the
// point, a value between 2^-40 and 2^64. Nothing where it does not apply.
std::optional<std::optional<float>> RoundShort(const Decimal& d) {
  if (d.Count == 0 || d.Truncated || d.Count > 19) return std::nullopt;
  const std::int64_t powerOfTen = d.PointPosition - d.Count;
  if (powerOfTen < -19 || powerOfTen > 0) return std::nullopt;
  std::uint64_t digits = 0;
  for (int i = 0; i < d.Count; ++i) digits = digits * 10 + d.Digits[static_cast<std::size_t>(i)];
  const std::uint64_t divisor = PowersOfTen[-powerOfTen];  // value = digits / divisor
  // floor(log2(value)) is this or one less.
  const int high = BitLength(digits) - BitLength(divisor);
  for (int log2 = high; log2 >= high - 1; --log2) {
    const int shift = log2 - MantissaBits;  // of the half bit
    if (shift < -64 || shift > 63) return std::nullopt;
    Uint128 numerator = digits, denominator = divisor;
    if (shift < 0) {
      numerator <<= -shift;
    } else {
      denominator <<= shift;
    }
    const Uint128 q = numerator / denominator;
    if (q < (Uint128{1} << MantissaBits)) continue;
    const auto quotient = static_cast<std::uint64_t>(q);
    return Assemble(d.Negative, quotient >> 1, shift + 1, (quotient & 1) != 0,
                    numerator % denominator != 0);
  }
  return std::nullopt;
}

constexpr double ExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common case through one correctly rounded double operation: at most 15 significant
// digits and a power of ten that doubles hold exactly. Rounding that double to a float again
// is exact unless the double landed on a point halfway between two floats. Nothing where
// this does not apply.
// Appends the eight digits at p to value, if all eight bytes are digits (little-endian).
bool TakeEightDigits(const char* p, std::uint64_t& value) {
  std::uint64_t chunk;
  std::memcpy(&chunk, p, sizeof chunk);
  constexpr std::uint64_t High = 0xF0F0F0F0F0F0F0F0, Zeros = 0x3030303030303030;
  if ((chunk & High) != Zeros || ((chunk + 0x0606060606060606) & High) != Zeros) return false;
  chunk -= Zeros;
  chunk = chunk * 10 + (chunk >> 8);  // pairs of digits
  chunk = (((chunk & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
           (((chunk >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
          32;
  value = value * 100000000 + chunk;
  return true;
}

// Appends the digits from p on to value; returns where they end. Wraps silently past 19.
const char* TakeDigits(const char* p, const char* end, std::uint64_t& value) {
  while (end - p >= 8 && TakeEightDigits(p, value)) p += 8;
  for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return p;
}

std::optional<float> RoundCommon(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  // Up to 19 digits fit in 64 bits; whether the value fits a double's 53 is checked after.
  std::uint64_t digits = 0;
  const char* const integerStart = p;
  p = TakeDigits(p, end, digits);
  std::ptrdiff_t digitCount = p - integerStart;
  int powerOfTen = 0;
  if (p < end && *p == '.') {
    const char* const fractionStart = ++p;
    p = TakeDigits(p, end, digits);
    digitCount += p - fractionStart;
    powerOfTen = -static_cast<int>(std::min<std::ptrdiff_t>(p - fractionStart, 1000));
  }
  if (digitCount > 19 || digits > (std::uint64_t{1} << 53)) return std::nullopt;
  if (p < end) {  // an exponent
    ++p;
    const bool negativeExponent = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (end - p > 3) return std::nullopt;
    int exponent = 0;
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    powerOfTen += negativeExponent ? -exponent : exponent;
  }
  if (digits == 0) return negative ? -0.0f : 0.0f;
  if (powerOfTen < -22 || powerOfTen > 22) return std::nullopt;
  const double value = powerOfTen < 0 ? static_cast<double>(digits) / ExactPowersOfTen[-powerOfTen]
                                      : static_cast<double>(digits) * ExactPowersOfTen[powerOfTen];
  // Normal floats only; their halfway points have the lowest 29 of a double's 52 fraction
  // bits equal to 1 followed by zeros.
  if (value < 0x1p-126 || value >= 0x1p127) return std::nullopt;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits & ((std::uint64_t{1} << 29) - 1)) == (std::uint64_t{1} << 28)) return std::nullopt;
  const auto rounded = static_cast<float>(value);
  return negative ? -rounded : rounded;
}

}  // namespace

std::optional<float> RoundToFloat(std::string_view number) {
  if (auto common = RoundCommon(number)) return common;
  const Decimal d = Parse(number);
  if (auto shortResult = RoundShort(d)) return *shortResult;
  return RoundDecimal(d);
}

std::optional<std::int64_t> ParseInteger(std::string_view number) {
  const bool negative = number.front() == '-';
  const std::size_t first = negative ? 1 : 0;
  if (number.size() - first > 19) return std::nullopt;  // at least 10^19
  std::uint64_t magnitude = 0;                          // 19 digits cannot overflow 64 bits
  for (std::size_t i = first; i < number.size(); ++i) {
    const char c = number[i];
    if (c < '0' || c > '9') return std::nullopt;  // a fraction or an exponent
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  constexpr std::uint64_t Limit = std::uint64_t{1} << 63;
  if (magnitude > (negative ? Limit : Limit - 1)) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == Limit ? std::numeric_limits<std::int64_t>::min()
                            : -static_cast<std::int64_t>(magnitude);
}

}  // namespace input
