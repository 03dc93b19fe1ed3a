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
#include <limits>
#include <string_view>

#include "input/bytes.h"

namespace input {
namespace {

constexpr std::size_t NoPosition = std::numeric_limits<std::size_t>::max();

// Bytes that end the run of a number or a literal.
constexpr std::array<bool, 256> Delimiters = [] {
  std::array<bool, 256> delimiters{};
  for (const char c : std::string_view(" \t\n\r,:[]{}\"")) {
    delimiters[static_cast<unsigned char>(c)] = true;
  }
  return delimiters;
}();

bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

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
  std::uint64_t Closes;    // closing quotes
  std::uint64_t InString;  // from an opening quote up to its closing quote, not included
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
    return {(m.Operator & outside) | opens | runStarts, closes, inString,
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
  // Where the last token began, and how the scan stood before it: the hand-over point.
  std::size_t savedPos = 0;
  Expect savedState = Expect::Value;
  std::size_t savedDepth = 0;
  bool savedStarted = false;
  auto handOver = [&] {
    return SyntaxCheck{false,
                       ScanPoint{savedPos, savedState, nesting.Objects(savedDepth), savedStarted}};
  };
  // The first control byte or bad escape inside a string.
  std::size_t problemAt = NoPosition;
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
      if (problems != 0 && problemAt == NoPosition) {
        problemAt = base + static_cast<std::size_t>(std::countr_zero(problems));
      }
      for (std::uint64_t tokens = s.Tokens; tokens != 0; tokens &= tokens - 1) {
        const std::size_t pos = base + static_cast<std::size_t>(std::countr_zero(tokens));
        // Past the data, or past a string with a fault in it: the resumable scanner goes on
        // from the last token.
        if (pos >= length || pos > problemAt) return handOver();
        savedPos = pos;
        savedState = state;
        savedDepth = nesting.Depth();
        savedStarted = started;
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
            started = true;
            if (c == '{' || c == '[') {
              if (nesting.Full()) return handOver();
              nesting.Push(c == '{');
              state = c == '{' ? Expect::KeyOrEnd : Expect::ElementOrEnd;
              continue;
            }
            if (c == '"') {
              // The string's end is what comes next; at the top there is nothing next.
              if (nesting.Depth() == 0) return handOver();
              afterValue();
              continue;
            }
            if (c == '-' || (c >= '0' && c <= '9')) {
              const unsigned char* const end = NumberEnd(bytes + pos);
              if (end == nullptr || !delimited(end)) return handOver();
            } else if (c == 't' && std::memcmp(bytes + pos, "true", 4) == 0) {
              if (!delimited(bytes + pos + 4)) return handOver();
            } else if (c == 'f' && std::memcmp(bytes + pos, "false", 5) == 0) {
              if (!delimited(bytes + pos + 5)) return handOver();
            } else if (c == 'n' && std::memcmp(bytes + pos, "null", 4) == 0) {
              if (!delimited(bytes + pos + 4)) return handOver();
            } else {
              return handOver();
            }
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
            if (c != '"') return handOver();
            state = Expect::Colon;
            continue;
          case Expect::Colon:
            if (c != ':') return handOver();
            state = Expect::Value;
            continue;
          case Expect::CommaOrObjectEnd:
          case Expect::CommaOrArrayEnd: {
            const bool inObject = state == Expect::CommaOrObjectEnd;
            if (c == ',') {
              state = inObject ? Expect::Key : Expect::Value;
              continue;
            }
            if (c != (inObject ? '}' : ']')) return handOver();
            nesting.Pop();
            if (afterValue()) return {true, {}};
            continue;
          }
        }
      }
    }
  }
  return handOver();
}

void MapHeldValue(const unsigned char* bytes, std::size_t length, Mapper& mapper) {
  Nesting nesting;
  bool keyNext = false;  // a string that begins now is a key
  std::size_t stringStart = 0;
  bool stringIsKey = false;
  // One past the last backslash and the last byte from 0x80 up seen inside a string: a string
  // that began before them may hold one (or may not, when they came in a later string of the
  // same block).
  std::size_t escapeEnd = 0;
  std::size_t highEnd = 0;

  Structurer structurer;
  BlockMasks masks[ChunkBlocks];
  const std::size_t blocks = (length + 63) / 64;
  for (std::size_t chunk = 0; chunk < blocks; chunk += ChunkBlocks) {
    const std::size_t count = std::min(ChunkBlocks, blocks - chunk);
    ClassifyBlocks(bytes + 64 * chunk, count, masks);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t base = 64 * (chunk + k);
      const Structure s = structurer.Next(masks[k]);
      if (const std::uint64_t inString = masks[k].Backslash & s.InString; inString != 0) {
        escapeEnd = base + 64 - static_cast<std::size_t>(std::countl_zero(inString));
      }
      if (const std::uint64_t inString = masks[k].High & s.InString; inString != 0) {
        highEnd = base + 64 - static_cast<std::size_t>(std::countl_zero(inString));
      }
      for (std::uint64_t events = s.Tokens | s.Closes; events != 0; events &= events - 1) {
        const int bit = std::countr_zero(events);
        const std::size_t pos = base + static_cast<std::size_t>(bit);
        bool complete = false;  // the top-level value
        if ((s.Closes >> bit & 1) != 0) {
          const std::string_view raw(reinterpret_cast<const char*>(bytes) + stringStart + 1,
                                     pos - stringStart - 1);
          const bool hasEscape = escapeEnd > stringStart + 1;
          if (stringIsKey) {
            mapper.Key(raw, hasEscape);
          } else {
            mapper.String(raw, hasEscape, highEnd <= stringStart + 1);
            complete = nesting.Depth() == 0;
          }
        } else {
          const unsigned char c = bytes[pos];
          switch (c) {
            case '{':
            case '[':
              mapper.Open(c == '{');
              nesting.Push(c == '{');
              keyNext = c == '{';
              break;
            case '}':
            case ']':
              mapper.Close();
              nesting.Pop();
              complete = nesting.Depth() == 0;
              break;
            case '"':
              stringStart = pos;
              stringIsKey = keyNext;
              break;
            case ':':
              keyNext = false;
              break;
            case ',':
              keyNext = nesting.InObject();
              break;
            case 't':
            case 'f':
              mapper.Bool();
              complete = nesting.Depth() == 0;
              break;
            case 'n':
              mapper.Null();
              complete = nesting.Depth() == 0;
              break;
            default: {
              const unsigned char* const end = NumberEnd(bytes + pos);
              mapper.Number({reinterpret_cast<const char*>(bytes) + pos,
                             static_cast<std::size_t>(end - bytes) - pos});
              complete = nesting.Depth() == 0;
              break;
            }
          }
        }
        if (complete || mapper.Faulted()) return;
      }
    }
  }
}

}  // namespace input
