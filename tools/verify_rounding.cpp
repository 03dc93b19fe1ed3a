// Checks RoundToFloat on every positive finite float: its shortest text and texts at and beside
// the midpoint above it, through the reader's number scan, each result held to exact bounds.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "input/number.h"
#include "input/syntax.h"

namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint32_t LargestFinite = 0x7F7FFFFF;
constexpr std::uint32_t InfinityBits = 0x7F800000;

[[noreturn]] void ToolFault(const char* what) {
  std::fprintf(stderr, "verify-rounding: %s\n", what);
  std::abort();
}

// An unsigned integer of 384 bits, least significant word first. The largest formed here is
// below 2^342 (see CompareWithBinary); any step that would lose a bit stops the program.
constexpr std::size_t WideWords = 6;
struct Wide {
  std::array<std::uint64_t, WideWords> Words{};
};

Wide FromWord(std::uint64_t word) {
  Wide x;
  x.Words[0] = word;
  return x;
}

int BitLength(const Wide& x) {
  for (std::size_t i = WideWords; i-- > 0;) {
    if (x.Words[i] != 0) return static_cast<int>(64 * i) + 64 - std::countl_zero(x.Words[i]);
  }
  return 0;
}

void MultiplyByWord(Wide& x, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (std::uint64_t& word : x.Words) {
    const Uint128 product = Uint128{word} * factor + carry;
    word = static_cast<std::uint64_t>(product);
    carry = static_cast<std::uint64_t>(product >> 64);
  }
  if (carry != 0) ToolFault("wide integer overflow in a product");
}

void ShiftLeft(Wide& x, int bits) {
  if (bits == 0) return;
  if (BitLength(x) + bits > static_cast<int>(64 * WideWords)) {
    ToolFault("wide integer overflow in a shift");
  }
  const auto words = static_cast<std::size_t>(bits / 64);
  const int rest = bits % 64;
  for (std::size_t i = WideWords; i-- > 0;) {
    std::uint64_t word = 0;
    if (i >= words) {
      word = x.Words[i - words] << rest;
      if (rest != 0 && i > words) word |= x.Words[i - words - 1] >> (64 - rest);
    }
    x.Words[i] = word;
  }
}

// Shifts right; returns whether any bit shifted out was set.
bool ShiftRight(Wide& x, int bits) {
  const auto words = static_cast<std::size_t>(bits / 64);
  const int rest = bits % 64;
  bool dropped = false;
  for (std::size_t i = 0; i < words && i < WideWords; ++i) dropped |= x.Words[i] != 0;
  if (rest != 0 && words < WideWords) dropped |= (x.Words[words] << (64 - rest)) != 0;
  for (std::size_t i = 0; i < WideWords; ++i) {
    const std::size_t from = i + words;
    std::uint64_t word = from < WideWords ? x.Words[from] >> rest : 0;
    if (rest != 0 && from + 1 < WideWords) word |= x.Words[from + 1] << (64 - rest);
    x.Words[i] = word;
  }
  return dropped;
}

// Divides by `divisor`; returns the remainder.
std::uint64_t DivideByWord(Wide& x, std::uint64_t divisor) {
  std::uint64_t remainder = 0;
  for (std::size_t i = WideWords; i-- > 0;) {
    const Uint128 dividend = (Uint128{remainder} << 64) | x.Words[i];
    x.Words[i] = static_cast<std::uint64_t>(dividend / divisor);
    remainder = static_cast<std::uint64_t>(dividend % divisor);
  }
  return remainder;
}

int Compare(const Wide& a, const Wide& b) {
  for (std::size_t i = WideWords; i-- > 0;) {
    if (a.Words[i] != b.Words[i]) return a.Words[i] < b.Words[i] ? -1 : 1;
  }
  return 0;
}

// 5^0 to 5^80: the texts here have powers of ten in [-64, 31].
constexpr int MaxPowerOfFive = 80;
const std::array<Wide, MaxPowerOfFive + 1> WidePowersOfFive = [] {
  std::array<Wide, MaxPowerOfFive + 1> powers{};
  powers[0] = FromWord(1);
  for (std::size_t i = 1; i < powers.size(); ++i) {
    powers[i] = powers[i - 1];
    MultiplyByWord(powers[i], 5);
  }
  return powers;
}();

const Wide& PowerOfFive(int exponent) {
  if (exponent < 0 || exponent > MaxPowerOfFive) ToolFault("power of five out of the table");
  return WidePowersOfFive[static_cast<std::size_t>(exponent)];
}

// Digits * 10^Power.
struct Decimal {
  std::uint64_t Digits = 0;
  int Power = 0;
};

// Significand * 2^Exponent.
struct Binary {
  std::uint64_t Significand = 0;
  int Exponent = 0;
};

// The sign of d - b. Both sides are brought to integers: d.Digits * 5^d.Power against
// b.Significand (or d.Digits against b.Significand * 5^-d.Power), each times the power of two
// the other lacks. With digits below 2^64, powers of ten in [-64, 31], significands below 2^26
// and binary exponents in [-150, 103], each side stays below 2^342, since d <= 2^128.
int CompareWithBinary(const Decimal& d, const Binary& b) {
  Wide left = FromWord(d.Digits);
  Wide right = FromWord(b.Significand);
  if (d.Power >= 0) {
    left = PowerOfFive(d.Power);
    MultiplyByWord(left, d.Digits);
  } else {
    right = PowerOfFive(-d.Power);
    MultiplyByWord(right, b.Significand);
  }
  if (d.Power > b.Exponent) {
    ShiftLeft(left, d.Power - b.Exponent);
  } else {
    ShiftLeft(right, b.Exponent - d.Power);
  }
  return Compare(left, right);
}

// A float's value from its bit pattern, for patterns up to that of infinity, which stands for
// 2^128: the next value up from the largest finite float.
Binary Decode(std::uint32_t bits) {
  const std::uint32_t field = bits >> 23;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (field == 0) return {fraction, -149};
  return {fraction | 0x800000, static_cast<int>(field) - 150};
}

// The exact point halfway between two values.
Binary Halfway(const Binary& a, const Binary& b) {
  const int exponent = std::min(a.Exponent, b.Exponent);
  const std::uint64_t sum =
      (a.Significand << (a.Exponent - exponent)) + (b.Significand << (b.Exponent - exponent));
  return {sum, exponent - 1};
}

// From here on no value rounds to a float: 2^128 - 2^103, halfway between the largest finite
// float and 2^128.
constexpr Binary Beyond = {(std::uint64_t{1} << 25) - 1, 103};

// Whether `result` is the float nearest to `text`, ties to the even significand, or nothing
// exactly where `text` is at least Beyond.
bool RoundedCorrectly(const Decimal& text, std::optional<float> result) {
  // Digits below 2^64 times at most 10^18 stay below 10^38, under Beyond.
  const bool beyond = text.Power > 18 && CompareWithBinary(text, Beyond) >= 0;
  if (!result) return beyond;
  if (beyond) return false;
  const auto bits = std::bit_cast<std::uint32_t>(*result);
  if (bits >= InfinityBits) return false;  // infinite, NaN or negative
  const bool odd = (bits & 1) != 0;
  const int above = CompareWithBinary(text, Halfway(Decode(bits), Decode(bits + 1)));
  if (above > 0 || (above == 0 && odd)) return false;
  if (bits == 0) return true;  // nothing below zero: the text, positive, is above it
  const int below = CompareWithBinary(text, Halfway(Decode(bits - 1), Decode(bits)));
  return below > 0 || (below == 0 && !odd);
}

// A positive JSON number's text read exactly, where it has at most 19 significant digits;
// nothing where it is no JSON number, negative, or longer.
std::optional<Decimal> ReadPositiveJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digitAt = [&](std::size_t at) {
    return at < text.size() && input::IsDigit(static_cast<unsigned char>(text[at]));
  };
  Decimal value;
  int significant = 0;
  int fractionDigits = 0;
  const auto take = [&](char c) {
    if (value.Digits == 0 && c == '0') return;
    value.Digits = value.Digits * 10 + static_cast<std::uint64_t>(c - '0');
    ++significant;
  };
  if (!digitAt(i)) return std::nullopt;  // also where a minus sign stands first
  if (text[i] == '0') {
    ++i;
  } else {
    for (; digitAt(i); ++i) take(text[i]);
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digitAt(i)) return std::nullopt;
    for (; digitAt(i); ++i, ++fractionDigits) take(text[i]);
  }
  int exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digitAt(i)) return std::nullopt;
    for (; digitAt(i) && exponent < 1000; ++i) exponent = exponent * 10 + (text[i] - '0');
    if (digitAt(i)) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  if (i != text.size() || significant > 19 || value.Digits == 0) return std::nullopt;
  value.Power = exponent - fractionDigits;
  return value;
}

constexpr std::uint64_t TenToThe18 = 1000000000000000000;
constexpr std::uint64_t TenToThe19 = 10000000000000000000u;

// floor(log10(2^binaryLog)), for binaryLog in [MinBinaryLog, MaxBinaryLog] (from 2^-150 to the
// largest midpoint), as CheckDecimalLogs proves before any use.
constexpr int MinBinaryLog = -150;
constexpr int MaxBinaryLog = 127;
int DecimalLogOfPowerOfTwo(int binaryLog) {
  if (binaryLog < MinBinaryLog || binaryLog > MaxBinaryLog) ToolFault("a midpoint out of range");
  return (binaryLog * 78913) >> 18;  // 78913 / 2^18 is log10(2) to 6 digits
}

void CheckDecimalLogs() {
  for (int binaryLog = MinBinaryLog; binaryLog <= MaxBinaryLog; ++binaryLog) {
    const int decimalLog = DecimalLogOfPowerOfTwo(binaryLog);
    if (CompareWithBinary({1, decimalLog}, {1, binaryLog}) > 0 ||
        CompareWithBinary({1, decimalLog + 1}, {1, binaryLog}) <= 0) {
      ToolFault("floor(log10(2^n)) is off");
    }
  }
}

// The value of `b` at 19 significant digits, rounded down, and whether that is exact.
struct Cut {
  Decimal Down;
  bool Exact = false;
};

Cut CutToNineteenDigits(const Binary& b) {
  // 2^binaryLog <= b < 2^(binaryLog + 1), so floor(log10(b)) is decimalLog or one more.
  const int binaryLog = BitLength(FromWord(b.Significand)) - 1 + b.Exponent;
  int decimalLog = DecimalLogOfPowerOfTwo(binaryLog);
  if (CompareWithBinary({1, decimalLog + 1}, b) <= 0) ++decimalLog;
  const int power = decimalLog - 18;
  Wide x;
  bool inexact = false;
  if (power <= 0) {
    // b * 10^-power = significand * 5^-power * 2^(exponent - power)
    x = PowerOfFive(-power);
    MultiplyByWord(x, b.Significand);
    const int shift = b.Exponent - power;
    if (shift >= 0) {
      ShiftLeft(x, shift);
    } else {
      inexact = ShiftRight(x, -shift);
    }
  } else {
    // b / 10^power, as (b / 2^power) / 5^power; b is at least 10^19 here, an integer.
    if (b.Exponent < 0 || power > 27) ToolFault("a large midpoint out of reach");
    x = FromWord(b.Significand);
    ShiftLeft(x, b.Exponent);
    inexact = ShiftRight(x, power);
    inexact |= DivideByWord(x, PowerOfFive(power).Words[0]) != 0;
  }
  const std::uint64_t digits = x.Words[0];
  if (BitLength(x) > 64 || digits < TenToThe18 || digits >= TenToThe19) {
    ToolFault("a midpoint's digits are not 19");
  }
  return {{digits, power}, !inexact};
}

// The next 19-digit decimal up, and down, from `d`, whose digits have 19.
Decimal NextUp(const Decimal& d) {
  if (d.Digits + 1 == TenToThe19) return {TenToThe18, d.Power + 1};
  return {d.Digits + 1, d.Power};
}
Decimal NextDown(const Decimal& d) {
  if (d.Digits == TenToThe18) return {TenToThe19 - 1, d.Power - 1};
  return {d.Digits - 1, d.Power};
}

// Writes d, of 19 digits, as a JSON number: plainly below 10^19, the largest with an exponent.
// Returns its length.
std::size_t WriteNineteenDigits(const Decimal& d, char* out) {
  char digits[19];
  std::to_chars(digits, digits + sizeof digits, d.Digits);
  char* p = out;
  if (d.Power > 0) {
    *p++ = digits[0];
    *p++ = '.';
    p = std::copy(digits + 1, digits + 19, p);
    *p++ = 'e';
    *p++ = '+';
    p = std::to_chars(p, p + 4, d.Power + 18).ptr;
  } else if (d.Power >= -18) {
    const auto whole = static_cast<std::size_t>(19 + d.Power);
    p = std::copy(digits, digits + whole, p);
    if (whole < 19) {
      *p++ = '.';
      p = std::copy(digits + whole, digits + 19, p);
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -d.Power - 19, '0');
    p = std::copy(digits, digits + 19, p);
  }
  return static_cast<std::size_t>(p - out);
}

std::string Show(std::optional<float> value) {
  if (!value) return "no value";
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, *value).ptr;
  char bits[16];
  std::snprintf(bits, sizeof bits, " (0x%08X)", std::bit_cast<std::uint32_t>(*value));
  return std::string(text, end) + bits;
}

// What every thread shares: the failures printed so far and the counts of finished chunks.
constexpr std::uint64_t MaxPrintedFailures = 100;
struct Shared {
  std::mutex PrintLock;
  std::uint64_t Printed = 0;
  std::atomic<std::uint64_t> NextChunk{0};
  std::atomic<std::uint64_t> FloatsDone{0};
  std::atomic<std::uint64_t> Passed{0};
  std::atomic<std::uint64_t> Failed{0};
};

// A text's room: the longest written here is 66 bytes, then eight of padding.
constexpr std::size_t TextRoom = 96;
constexpr std::size_t Padding = 8;

class Checker {
 public:
  explicit Checker(Shared& shared) : All(shared) {}

  // Puts the text at Text (of `length` bytes, `value` as read here, if it is a positive JSON
  // number) through the reader's scan and rounding, as the reader hands numbers over: with
  // bytes after it that are not digits.
  void Check(std::size_t length, std::optional<Decimal> value, std::optional<float> expected) {
    const std::string_view text(Text, length);
    if (!value) return Fail(text, "not a positive JSON number of at most 19 digits");
    std::memset(Text + length, ' ', Padding);
    input::NumberScanner scanner;
    std::size_t pos = 0;
    static_cast<void>(scanner.ScanOn(reinterpret_cast<const unsigned char*>(Text), length, pos));
    if (!scanner.Whole() || pos != length)
      return Fail(text, "the number scan does not take it whole");
    const std::optional<float> result = input::RoundToFloat(scanner.Value(), text);
    if (!RoundedCorrectly(*value, result) || result != expected) {
      return Fail(text, "got " + Show(result) + ", expected " + Show(expected));
    }
    ++Passed;
  }

  void CheckFloat(std::uint32_t bits) {
    const auto x = std::bit_cast<float>(bits);
    const std::optional<float> next =
        bits == LargestFinite ? std::nullopt : std::optional(std::bit_cast<float>(bits + 1));
    const float even = (bits & 1) == 0 ? x : *next;  // a tie's float: never the largest's

    const char* end = std::to_chars(Text, Text + TextRoom - Padding, x).ptr;
    const auto length = static_cast<std::size_t>(end - Text);
    Check(length, ReadPositiveJsonNumber({Text, length}), x);

    const Cut midpoint = CutToNineteenDigits(Halfway(Decode(bits), Decode(bits + 1)));
    Check(WriteNineteenDigits(midpoint.Down, Text), midpoint.Down, midpoint.Exact ? even : x);
    const Decimal up = midpoint.Exact ? midpoint.Down : NextUp(midpoint.Down);
    Check(WriteNineteenDigits(up, Text), up, midpoint.Exact ? std::optional(even) : next);
    if (midpoint.Exact) {
      // A tie's 19-digit neighbours: so close that only whether a division left a remainder
      // tells them from the tie, and they must round away from it.
      const Decimal below = NextDown(midpoint.Down);
      Check(WriteNineteenDigits(below, Text), below, x);
      const Decimal above = NextUp(midpoint.Down);
      Check(WriteNineteenDigits(above, Text), above, next);
    }
  }

  void Flush() {
    All.Passed += Passed;
    All.Failed += Failed;
    Passed = Failed = 0;
  }

 private:
  void Fail(std::string_view text, const std::string& why) {
    ++Failed;
    const std::lock_guard lock(All.PrintLock);
    if (All.Printed++ < MaxPrintedFailures) {
      std::printf("FAIL %.*s: %s\n", static_cast<int>(text.size()), text.data(), why.c_str());
      std::fflush(stdout);
    }
  }

  Shared& All;
  std::uint64_t Passed = 0;
  std::uint64_t Failed = 0;
  char Text[TextRoom];
};

constexpr std::uint64_t ChunkFloats = 1 << 16;

void Work(Shared& shared, std::uint32_t first, std::uint32_t last) {
  Checker checker(shared);
  const std::uint64_t total = std::uint64_t{last} - first + 1;
  for (;;) {
    const std::uint64_t start = shared.NextChunk++ * ChunkFloats;
    if (start >= total) break;
    const std::uint64_t count = std::min(ChunkFloats, total - start);
    for (std::uint64_t i = 0; i < count; ++i) {
      checker.CheckFloat(static_cast<std::uint32_t>(first + start + i));
    }
    checker.Flush();
    shared.FloatsDone += count;
  }
}

std::optional<std::uint32_t> ReadBits(const char* text) {
  std::string_view hex(text);
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  std::uint32_t bits = 0;
  const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
  if (ec != std::errc{} || end != hex.data() + hex.size() || bits == 0 || bits > LargestFinite) {
    return std::nullopt;
  }
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t first = 1;
  std::uint32_t last = LargestFinite;
  if (argc == 3) {
    const auto from = ReadBits(argv[1]);
    const auto to = ReadBits(argv[2]);
    if (!from || !to || *from > *to) {
      std::fprintf(stderr, "verify-rounding: bit patterns must be hex, 1 <= FIRST <= LAST <= %X\n",
                   LargestFinite);
      return 2;
    }
    first = *from;
    last = *to;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [FIRST_BITS LAST_BITS]  (hex, of positive finite floats)\n",
                 argv[0]);
    return 2;
  }

  CheckDecimalLogs();
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t total = std::uint64_t{last} - first + 1;
  std::fprintf(stderr, "verify-rounding: floats 0x%08X to 0x%08X (%llu), %u threads\n", first, last,
               static_cast<unsigned long long>(total), threads);
  Shared shared;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(Work, std::ref(shared), first, last);

  // Progress every 5%, so that a long run shows it is alive.
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t reported = 0;
  while (shared.FloatsDone < total) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::uint64_t percent = shared.FloatsDone * 100 / total;
    if (percent >= reported + 5 && percent < 100) {
      reported = percent - percent % 5;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::steady_clock::now() - start);
      std::fprintf(stderr, "verify-rounding: %llu%% after %llds, %llu failed so far\n",
                   static_cast<unsigned long long>(reported),
                   static_cast<long long>(seconds.count()),
                   static_cast<unsigned long long>(shared.Failed.load()));
    }
  }
  for (std::thread& worker : workers) worker.join();

  if (shared.Failed > MaxPrintedFailures) {
    std::printf("(the first %llu failures shown)\n",
                static_cast<unsigned long long>(MaxPrintedFailures));
  }
  std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(shared.Passed.load()),
              static_cast<unsigned long long>(shared.Failed.load()));
  return shared.Failed == 0 ? 0 : 1;
}
