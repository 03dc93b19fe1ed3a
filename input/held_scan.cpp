// The fast scan of a held export. Each block of 64 bytes is classified at once (input/bytes.h);
// from the classes follow, with a few operations on 64-bit masks, the escaped bytes, the bytes
// inside strings and the starts of tokens (operators outside strings, opening quotes, and the
// first byte of each run of other bytes, which begins a number or a literal). The walk then
// visits only the token starts.
#include "input/held_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "input/bytes.h"

namespace input {
namespace {

// Bytes that end the run of a number or a literal.
constexpr std::array<bool, 256> Delimiters = [] {
  std::array<bool, 256> delimiters{};
  for (const char c : std::string_view(" \t\n\r,:[]{}\"")) {
    delimiters[static_cast<unsigned char>(c)] = true;
  }
  return delimiters;
}();

// The number of digits that begin at s.
std::size_t DigitRun(const unsigned char* s) {
  for (std::size_t count = 0;; count += 8) {
    const std::uint64_t word = LoadEightBytes(s + count) ^ EachByte('0');
    // A digit is now 0 to 9; any other byte has a bit in its high half, or gets one from 6.
    const std::uint64_t others = (word | (word + EachByte(6))) & EachByte(0xF0);
    if (others != 0) return count + static_cast<std::size_t>(std::countr_zero(others)) / 8;
  }
}

// The end of the number that begins at s, or nothing where its grammar fails.
const unsigned char* NumberEnd(const unsigned char* s) {
  if (*s == '-') ++s;
  if (*s == '0') {
    ++s;
  } else {
    const std::size_t digits = DigitRun(s);
    if (digits == 0) return nullptr;
    s += digits;
  }
  if (*s == '.') {
    const std::size_t digits = DigitRun(++s);
    if (digits == 0) return nullptr;
    s += digits;
  }
  if ((*s | 0x20) == 'e') {
    ++s;
    if (*s == '+' || *s == '-') ++s;
    const std::size_t digits = DigitRun(s);
    if (digits == 0) return nullptr;
    s += digits;
  }
  return s;
}

// Whether the number that begins at bit `at` of a block is well formed, judged from the block's
// masks where its run of bytes ends in the block and has a common shape: digits, with a minus
// sign before them or a point between them. Nothing where that is not so.
std::optional<bool> CommonNumber(const unsigned char* block, int at, const BlockMasks& m,
                                 std::uint64_t others) {
  const int length = std::countr_zero(~(others >> at));
  if (at + length >= 64) return std::nullopt;  // it may go on in the next block
  std::uint64_t odd = (((std::uint64_t{1} << length) - 1) << at) & ~m.Digit;
  const int minus = block[at] == '-' ? 1 : 0;
  if (minus != 0) odd &= odd - 1;  // the sign, first
  const int first = at + minus;    // the first digit, if a digit
  const int last = at + length - 1;
  const bool leadingZero = block[first] == '0';
  if (odd == 0) return first <= last && !(leadingZero && first < last);
  if ((odd & (odd - 1)) != 0 || (odd & m.Point) == 0) return std::nullopt;
  const int point = std::countr_zero(odd);
  return point > first && point < last && !(leadingZero && point != first + 1);
}

// The bytes escaped by a backslash: the one after each backslash that is not escaped itself.
// `carry` tells whether the block's first byte is escaped, and is set for the next block.
std::uint64_t Escaped(std::uint64_t backslashes, std::uint64_t& carry) {
  std::uint64_t escaped = carry;
  carry = 0;
  std::uint64_t escapers = backslashes & ~escaped;
  while (escapers != 0) {
    const int at = std::countr_zero(escapers);
    if (at == 63) {
      carry = 1;
      break;
    }
    const std::uint64_t next = std::uint64_t{2} << at;
    escaped |= next;
    escapers &= ~(next | (next >> 1));
  }
  return escaped;
}

// Bit i set where an odd number of the bits 0 to i are set.
std::uint64_t PrefixXor(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

// What a block holds, from its classes and what came before it.
struct Structure {
  std::uint64_t Tokens;    // token starts
  std::uint64_t InString;  // from an opening quote up to its closing quote, not included
  std::uint64_t Others;    // outside strings, neither operators nor spaces nor quotes
  std::uint64_t Escapers;  // backslashes that escape the byte after them
};

class Structurer {
 public:
  Structure Next(const BlockMasks& m) {
    const std::uint64_t escaped =
        (m.Backslash | EscapeCarry) != 0 ? Escaped(m.Backslash, EscapeCarry) : 0;
    const std::uint64_t quotes = m.Quote & ~escaped;
    const std::uint64_t inString = PrefixXor(quotes) ^ StringCarry;
    StringCarry = inString >> 63 != 0 ? ~std::uint64_t{0} : 0;
    const std::uint64_t opens = quotes & inString;
    const std::uint64_t closes = quotes & ~inString;
    const std::uint64_t outside = ~(inString | closes);
    const std::uint64_t others = outside & ~(m.Operator | m.Space);
    const std::uint64_t runStarts = others & ~(others << 1 | OtherCarry);
    OtherCarry = others >> 63;
    return {(m.Operator & outside) | opens | runStarts, inString, others,
            m.Backslash & ~escaped & inString};
  }

 private:
  std::uint64_t EscapeCarry = 0;
  std::uint64_t StringCarry = 0;
  std::uint64_t OtherCarry = 0;
};

// The escapes at `escapers` (bits of the block at `block`) that are no escape: a letter other
// than " \ / b f n r t u, or a \u not followed by four hexadecimal digits.
std::uint64_t BadEscapes(const unsigned char* block, std::uint64_t escapers) {
  std::uint64_t bad = 0;
  for (; escapers != 0; escapers &= escapers - 1) {
    const int at = std::countr_zero(escapers);
    const unsigned char* const escape = block + at + 1;
    bool good = false;
    switch (*escape) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        good = true;
        break;
      case 'u':
        good = IsHex(escape[1]) && IsHex(escape[2]) && IsHex(escape[3]) && IsHex(escape[4]);
        break;
      default:
        break;
    }
    if (!good) bad |= std::uint64_t{1} << at;
  }
  return bad;
}

// The open arrays and objects, one bit each: set for an object.
class Nesting {
 public:
  std::size_t Depth() const { return Count; }
  bool Full() const { return Count == MaxDepth; }
  bool InObject() const { return (Words[(Count - 1) / 64] >> ((Count - 1) % 64) & 1) != 0; }
  void Push(bool isObject) {
    const std::uint64_t bit = std::uint64_t{1} << (Count % 64);
    Words[Count / 64] = isObject ? Words[Count / 64] | bit : Words[Count / 64] & ~bit;
    ++Count;
  }
  void Pop() { --Count; }
  // The open containers as they stood at `depth`, for the resumable scanner.
  std::vector<bool> Objects(std::size_t depth) const {
    std::vector<bool> objects(depth);
    for (std::size_t i = 0; i < depth; ++i) objects[i] = (Words[i / 64] >> (i % 64) & 1) != 0;
    return objects;
  }

 private:
  std::array<std::uint64_t, MaxDepth / 64 + 1> Words{};
  std::size_t Count = 0;
};

// Blocks are classified this many at a time.
constexpr std::size_t ChunkBlocks = 64;

}  // namespace

SyntaxCheck CheckHeldSyntax(const unsigned char* bytes, std::size_t length) {
  Nesting nesting;
  Expect state = Expect::Value;
  bool started = false;
  // Where the resumable scanner goes on: the token at hand, or the end.
  std::size_t handOverPos = 0;
  std::size_t savedPos = 0;
  // The last string, where a control byte or a bad escape inside it is found.
  std::size_t stringPos = 0;
  Expect stringState = Expect::Value;
  std::size_t stringDepth = 0;
  // Tokens from here on lie past the data, or past the first control byte or bad escape
  // inside a string: the resumable scanner goes on from the last string or the end.
  std::size_t limit = length;
  bool problem = false;  // a control byte or a bad escape inside a string, before the end
  // Sets what follows a complete value; true when it was the top-level one.
  auto afterValue = [&] {
    if (nesting.Depth() == 0) return true;
    state = nesting.InObject() ? Expect::CommaOrObjectEnd : Expect::CommaOrArrayEnd;
    return false;
  };
  auto delimited = [&](const unsigned char* end) {
    return static_cast<std::size_t>(end - bytes) >= length || Delimiters[*end];
  };

  Structurer structurer;
  BlockMasks masks[ChunkBlocks];
  const std::size_t blocks = (length + 63) / 64;
  for (std::size_t chunk = 0; chunk < blocks; chunk += ChunkBlocks) {
    const std::size_t count = std::min(ChunkBlocks, blocks - chunk);
    ClassifyBlocks(bytes + 64 * chunk, count, masks);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t base = 64 * (chunk + k);
      const Structure s = structurer.Next(masks[k]);
      std::uint64_t problems = masks[k].Control & s.InString;
      if (s.Escapers != 0) problems |= BadEscapes(bytes + base, s.Escapers);
      if (const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(problems));
          problems != 0 && !problem && at < length) {
        problem = true;
        limit = at + 1;
      }
      for (std::uint64_t tokens = s.Tokens; tokens != 0; tokens &= tokens - 1) {
        const std::size_t pos = base + static_cast<std::size_t>(std::countr_zero(tokens));
        if (pos >= limit) goto beyond;
        savedPos = pos;
        const unsigned char c = bytes[pos];
        switch (state) {
          case Expect::ElementOrEnd:
            if (c == ']') {
              nesting.Pop();
              if (afterValue()) return {true, {}};
              continue;
            }
            [[fallthrough]];
          case Expect::Value:
            if (c == '"') {
              // The string's end is what comes next; at the top there is nothing next.
              if (nesting.Depth() == 0) goto here;
              stringPos = pos;
              stringState = state;
              stringDepth = nesting.Depth();
              started = true;
              afterValue();
              continue;
            }
            if (c == '{' || c == '[') {
              if (nesting.Full()) goto here;
              started = true;
              nesting.Push(c == '{');
              state = c == '{' ? Expect::KeyOrEnd : Expect::ElementOrEnd;
              continue;
            }
            if (c == '-' || (c >= '0' && c <= '9')) {
              const int at = static_cast<int>(pos - base);
              if (const auto common = CommonNumber(bytes + base, at, masks[k], s.Others)) {
                if (!*common) goto here;
              } else {
                const unsigned char* const end = NumberEnd(bytes + pos);
                if (end == nullptr || !delimited(end)) goto here;
              }
            } else if (c == 't' && std::memcmp(bytes + pos, "true", 4) == 0) {
              if (!delimited(bytes + pos + 4)) goto here;
            } else if (c == 'f' && std::memcmp(bytes + pos, "false", 5) == 0) {
              if (!delimited(bytes + pos + 5)) goto here;
            } else if (c == 'n' && std::memcmp(bytes + pos, "null", 4) == 0) {
              if (!delimited(bytes + pos + 4)) goto here;
            } else {
              goto here;
            }
            started = true;
            if (afterValue()) return {true, {}};
            continue;
          case Expect::KeyOrEnd:
            if (c == '}') {
              nesting.Pop();
              if (afterValue()) return {true, {}};
              continue;
            }
            [[fallthrough]];
          case Expect::Key:
            if (c != '"') goto here;
            stringPos = pos;
            stringState = state;
            stringDepth = nesting.Depth();
            state = Expect::Colon;
            continue;
          case Expect::Colon:
            if (c != ':') goto here;
            state = Expect::Value;
            continue;
          case Expect::CommaOrObjectEnd:
            if (c == ',') {
              state = Expect::Key;
              continue;
            }
            if (c != '}') goto here;
            nesting.Pop();
            if (afterValue()) return {true, {}};
            continue;
          case Expect::CommaOrArrayEnd:
            if (c == ',') {
              state = Expect::Value;
              continue;
            }
            if (c != ']') goto here;
            nesting.Pop();
            if (afterValue()) return {true, {}};
            continue;
        }
      }
    }
  }
beyond:
  // Past the data, or past a control byte or a bad escape inside the last string.
  if (problem) {
    return {false, ScanPoint{stringPos, stringState, nesting.Objects(stringDepth), true}};
  }
  handOverPos = length;
  goto handOver;
here:
  handOverPos = savedPos;
handOver:
  return {false, ScanPoint{handOverPos, state, nesting.Objects(nesting.Depth()), started}};
}

namespace {

// Reads a value whose syntax is known to be sound, handing what it means to the mapper: no
// checks, and members that no field takes are skipped without a word to it.
class TrustedReader {
 public:
  TrustedReader(const unsigned char* bytes, Mapper& mapper) : Bytes(bytes), Map(mapper) {}

  void Read() {
    SkipSpace();
    if (Bytes[Pos] != '[') return Value();  // null, or a kind fault
    Map.Open(false);
    ++Pos;
    SkipSpace();
    if (Bytes[Pos] == ']') return Map.Close();
    for (;;) {
      SkipSpace();
      if (Bytes[Pos] == '{') {
        Entry();
      } else {
        Value();  // null, or a kind fault
      }
      if (Map.Faulted()) return;
      SkipSpace();
      if (Bytes[Pos++] == ']') return Map.Close();
    }
  }

 private:
  void SkipSpace() {
    while (Bytes[Pos] <= ' ') ++Pos;  // outside strings, only whitespace lies so low
  }

  // One object of the list, Pos at its '{'.
  void Entry() {
    Map.Open(true);
    ++Pos;
    SkipSpace();
    if (Bytes[Pos] == '}') {
      ++Pos;
      return Map.Close();
    }
    for (;;) {
      SkipSpace();
      const String key = ScanString();
      SkipSpace();
      ++Pos;  // ':'
      SkipSpace();
      if (Map.Key(key.Raw, key.HasEscape)) {
        Value();
        if (Map.Faulted()) return;
      } else {
        Skip();
      }
      SkipSpace();
      if (Bytes[Pos++] == '}') return Map.Close();
    }
  }

  // A value that goes where the mapper says, Pos at its first byte.
  void Value() {
    const unsigned char c = Bytes[Pos];
    if (c == '"') {
      const String value = ScanString();
      return Map.String(value.Raw, value.HasEscape, value.IsAscii);
    }
    if (c == '{' || c == '[') {
      Map.Open(c == '{');  // a kind fault: objects go only in the list, arrays only at the top
      return;
    }
    if (c == 'n') {
      Pos += 4;
      return Map.Null();
    }
    if (c == 't' || c == 'f') {
      Pos += c == 't' ? 4 : 5;
      return Map.Bool();
    }
    const std::size_t start = Pos;
    Pos = static_cast<std::size_t>(NumberEnd(Bytes + Pos) - Bytes);
    Map.Number({reinterpret_cast<const char*>(Bytes) + start, Pos - start});
  }

  // Skips any value, Pos at its first byte.
  void Skip() {
    std::size_t depth = 0;
    do {
      const unsigned char c = Bytes[Pos];
      if (c == '"') {
        ScanString();
      } else if (c == '{' || c == '[') {
        ++depth;
        ++Pos;
      } else if (c == '}' || c == ']') {
        --depth;
        ++Pos;
      } else if (c <= ' ' || c == ',' || c == ':') {
        ++Pos;
      } else if (c == 'n' || c == 't') {
        Pos += 4;
      } else if (c == 'f') {
        Pos += 5;
      } else {
        Pos = static_cast<std::size_t>(NumberEnd(Bytes + Pos) - Bytes);
      }
    } while (depth > 0);
  }

  struct String {
    std::string_view Raw;  // between the quotes
    bool HasEscape;
    bool IsAscii;
  };

  // A string, Pos at its opening quote; Pos ends after the closing one.
  String ScanString() {
    const std::size_t start = ++Pos;
    bool hasEscape = false;
    std::uint64_t high = 0;
    for (;;) {
      // Eight bytes at a time up to a quote or a backslash.
      std::uint64_t word = LoadEightBytes(Bytes + Pos);
      std::uint64_t stops = BytesEqual(word, '"') | BytesEqual(word, '\\');
      while (stops == 0) {
        high |= word;
        Pos += 8;
        word = LoadEightBytes(Bytes + Pos);
        stops = BytesEqual(word, '"') | BytesEqual(word, '\\');
      }
      const int run = std::countr_zero(stops) / 8;
      high |= word & ((std::uint64_t{1} << (8 * run)) - 1);
      Pos += static_cast<std::size_t>(run);
      if (Bytes[Pos] == '"') break;
      hasEscape = true;
      Pos += Bytes[Pos + 1] == 'u' ? 6 : 2;
    }
    const std::string_view raw(reinterpret_cast<const char*>(Bytes) + start, Pos - start);
    ++Pos;
    return {raw, hasEscape, (high & EachByte(0x80)) == 0};
  }

  const unsigned char* Bytes;
  Mapper& Map;
  std::size_t Pos = 0;
};

}  // namespace

void MapHeldValue(const unsigned char* bytes, Mapper& mapper) {
  TrustedReader(bytes, mapper).Read();
}

}  // namespace input
