// The syntax checker. Each block of 64 bytes is classified at once (input/bytes.h); from the
// classes follow, with a few operations on 64-bit masks, the escaped bytes, the bytes inside
// strings and the starts of tokens (operators outside strings, opening quotes, and the first
// byte of each run of other bytes, which begins a number or a literal). The walk then visits
// only the token starts. A string is judged from its masks (a control byte inside it, a
// backslash before a letter that makes no escape); numbers and literals by their rules in
// input/syntax.h.
#include "input/check.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

#include "input/bytes.h"

namespace input {
namespace {

// Blocks are classified this many at a time.
constexpr std::size_t ChunkBlocks = 64;
constexpr std::size_t NoLimit = std::numeric_limits<std::size_t>::max();

// The bits below bit `count`, for a count from 0 to 64 and beyond.
constexpr std::uint64_t BitsBelow(std::size_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Bit i set where an odd number of the bits 0 to i are set.
std::uint64_t PrefixXor(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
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

// What a block holds, from its classes and what came before it.
struct Structure {
  std::uint64_t Tokens;    // token starts
  std::uint64_t InString;  // from an opening quote up to its closing quote, not included
  std::uint64_t Closes;    // closing quotes
  std::uint64_t Others;    // outside strings, neither operators nor spaces nor quotes
  std::uint64_t Escapers;  // backslashes inside strings that escape the byte after them
};

Structure StructureOf(const BlockMasks& m, BlockCarries& carry) {
  const std::uint64_t escaped =
      (m.Backslash | carry.Escape) != 0 ? Escaped(m.Backslash, carry.Escape) : 0;
  const std::uint64_t quotes = m.Quote & ~escaped;
  const std::uint64_t inString = PrefixXor(quotes) ^ carry.String;
  carry.String = inString >> 63 != 0 ? ~std::uint64_t{0} : 0;
  const std::uint64_t opens = quotes & inString;
  const std::uint64_t closes = quotes & ~inString;
  const std::uint64_t outside = ~(inString | closes);
  const std::uint64_t others = outside & ~(m.Operator | m.Space);
  const std::uint64_t runStarts = others & ~(others << 1 | carry.Run);
  carry.Run = others >> 63;
  return {(m.Operator & outside) | opens | runStarts, inString, closes, others,
          m.Backslash & ~escaped & inString};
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

// The escapes at `escapers` (bits of the block at `base`) that are no escape, and in `unsure`
// those whose letters the data does not reach yet.
std::uint64_t BadEscapes(const unsigned char* bytes, std::size_t length, std::size_t base,
                         std::uint64_t escapers, std::uint64_t& unsure) {
  std::uint64_t bad = 0;
  for (; escapers != 0; escapers &= escapers - 1) {
    const int at = std::countr_zero(escapers);
    std::size_t pos = base + static_cast<std::size_t>(at);
    const char* context = nullptr;
    const Scan scan = ScanEscape(bytes, length, pos, context);
    if (scan == Scan::Fault) bad |= std::uint64_t{1} << at;
    if (scan == Scan::NeedMore) unsure |= std::uint64_t{1} << at;
  }
  return bad | unsure;
}

}  // namespace

SyntaxChecker::Status SyntaxChecker::Fault(std::string text) {
  Text = std::move(text);
  return Status::Fault;
}

SyntaxChecker::Status SyntaxChecker::Describe(const unsigned char* bytes, std::size_t length,
                                              std::size_t pos) {
  return Fault(DescribeFault(bytes, length, pos, State, Open.InObject()));
}

SyntaxChecker::Status SyntaxChecker::Check(const unsigned char* bytes, std::size_t length,
                                           bool atEnd) {
  if (InNumber) {
    const Status status = GoOnWithNumber(bytes, length, atEnd);
    if (status != Status::NeedMore || InNumber) return status;
  }
  return Walk(bytes, length, atEnd);
}

// Scans on with the number that begins at NumberPos, from NumberScan. NeedMore with InNumber
// still set when its end lies beyond the data; NeedMore with InNumber cleared when it ended
// inside an array or object, Next then past it.
SyntaxChecker::Status SyntaxChecker::GoOnWithNumber(const unsigned char* bytes, std::size_t length,
                                                    bool atEnd) {
  InNumber = true;
  const Scan scan = ScanNumber(bytes, length, NumberScan, NumberAt);
  if (scan == Scan::Fault || (scan == Scan::NeedMore && atEnd && !IsWhole(NumberAt))) {
    return Describe(bytes, length, NumberPos);
  }
  if (scan == Scan::NeedMore && !atEnd) return Status::NeedMore;
  InNumber = false;
  const std::size_t end = NumberScan;  // the end of the stream, or a byte that is no digit
  if (Open.Depth() == 0) {
    ValueEnd = end;
    return Status::Done;
  }
  if (end < length && !IsDelimiter(bytes[end])) return Describe(bytes, length, NumberPos);
  State = AfterValue(Open.InObject());
  Next = end;
  return Status::NeedMore;
}

SyntaxChecker::Status SyntaxChecker::Walk(const unsigned char* bytes, std::size_t length,
                                          bool atEnd) {
  BlockMasks masks[ChunkBlocks];
  while (BlockBase < length) {
    const std::size_t count = std::min(ChunkBlocks, (length - BlockBase + 63) / 64);
    ClassifyBlocks(bytes + BlockBase, count, masks);
    for (std::size_t k = 0; k < count; ++k, BlockBase += 64) {
      const std::size_t base = BlockBase;
      const BlockCarries before = Carry;
      const Structure s = StructureOf(masks[k], Carry);
      // The bytes of the block that hold data; the last block may be partial.
      const std::uint64_t data = BitsBelow(length - base);
      // Where tokens stop counting: a control byte inside a string, or an escape that is
      // none (or not yet whole). Tokens after it wait until it is described (or whole).
      std::uint64_t unsure = 0;
      std::uint64_t problems = masks[k].Control & s.InString & data;
      if (s.Escapers != 0) problems |= BadEscapes(bytes, length, base, s.Escapers, unsure);
      const std::size_t limit =
          problems == 0 ? NoLimit : base + static_cast<std::size_t>(std::countr_zero(problems)) + 1;
      // Sets what follows a complete value; false when it was the whole value.
      auto valueDone = [&](std::size_t end) {
        if (Open.Depth() == 0) {
          ValueEnd = end;
          return false;
        }
        State = AfterValue(Open.InObject());
        return true;
      };
      // The token at `pos` needs bytes that have not arrived: this block is walked again.
      auto waitAt = [&](std::size_t pos) {
        Carry = before;
        Next = pos;
        return Status::NeedMore;
      };

      std::uint64_t tokens =
          InTopString ? 0 : s.Tokens & data & ~BitsBelow(Next > base ? Next - base : 0);
      while (tokens != 0) {
        const std::size_t pos = base + static_cast<std::size_t>(std::countr_zero(tokens));
        tokens &= tokens - 1;
        if (pos >= limit) break;
        const unsigned char c = bytes[pos];
        switch (State) {
          case Expect::ElementOrEnd:
            if (c == ']') {
              Open.Pop();
              if (!valueDone(pos + 1)) return Status::Done;
              continue;
            }
            [[fallthrough]];
          case Expect::Value:
            if (c == '"') {
              StringStart = pos;
              StringState = State;
              if (Open.Depth() == 0) {
                // The value is this string: it ends at its closing quote, not at a token.
                InTopString = true;
                tokens = 0;
                continue;
              }
              State = AfterValue(Open.InObject());
              continue;
            }
            if (c == '{' || c == '[') {
              if (Open.Full()) return Fault(SyntaxFault(bytes, length, pos, "exceeded max depth"));
              Open.Push(c == '{');
              State = c == '{' ? Expect::KeyOrEnd : Expect::ElementOrEnd;
              continue;
            }
            if (c == '-' || IsDigit(c)) {
              if (Open.Depth() > 0) {
                const int at = static_cast<int>(pos - base);
                if (const auto common = CommonNumber(bytes + base, at, masks[k], s.Others)) {
                  if (!*common) return Describe(bytes, length, pos);
                  State = AfterValue(Open.InObject());
                  continue;
                }
              }
              NumberPos = pos;
              NumberScan = pos;
              NumberAt = NumberPart::Start;
              const Status status = GoOnWithNumber(bytes, length, atEnd);
              if (InNumber) Carry = before;  // walked again once the number is whole
              if (status != Status::NeedMore || InNumber) return status;
              continue;
            }
            if (c == 't' || c == 'f' || c == 'n') {
              const std::string_view word = LiteralOf(c);
              const std::size_t matching = MatchingBytes(bytes + pos, word);
              const std::size_t end = pos + word.size();
              if (matching < word.size()) {
                if (pos + matching >= length && !atEnd) return waitAt(pos);
                return Describe(bytes, length, pos);
              }
              if (Open.Depth() > 0) {
                if (end >= length && !atEnd) return waitAt(pos);
                if (end < length && !IsDelimiter(bytes[end])) return Describe(bytes, length, pos);
              }
              if (!valueDone(end)) return Status::Done;
              continue;
            }
            return Describe(bytes, length, pos);
          case Expect::KeyOrEnd:
            if (c == '}') {
              Open.Pop();
              if (!valueDone(pos + 1)) return Status::Done;
              continue;
            }
            [[fallthrough]];
          case Expect::Key:
            if (c != '"') return Describe(bytes, length, pos);
            StringStart = pos;
            StringState = State;
            State = Expect::Colon;
            continue;
          case Expect::Colon:
            if (c != ':') return Describe(bytes, length, pos);
            State = Expect::Value;
            continue;
          case Expect::CommaOrObjectEnd:
          case Expect::CommaOrArrayEnd: {
            const bool inObject = State == Expect::CommaOrObjectEnd;
            if (c == ',') {
              State = inObject ? Expect::Key : Expect::Value;
              continue;
            }
            if (c != (inObject ? '}' : ']')) return Describe(bytes, length, pos);
            Open.Pop();
            if (!valueDone(pos + 1)) return Status::Done;
            continue;
          }
        }
      }

      if (InTopString) {
        const std::size_t from = std::max(Next, StringStart + 1);
        const std::uint64_t closes = s.Closes & data & ~BitsBelow(from > base ? from - base : 0);
        const std::size_t close = base + static_cast<std::size_t>(std::countr_zero(closes));
        if (closes != 0 && close < limit) {
          ValueEnd = close + 1;
          return Status::Done;
        }
      }
      if (limit != NoLimit) {
        // A fault in the last string begun, described from its opening quote; or an escape
        // whose letters have not all arrived.
        if ((unsure >> (limit - 1 - base) & 1) != 0 && !atEnd) return waitAt(limit);
        State = StringState;
        return Describe(bytes, length, StringStart);
      }
      if (base + 64 > length) return atEnd ? Fault("unexpected EOF") : waitAt(length);
    }
  }
  return atEnd ? Fault("unexpected EOF") : Status::NeedMore;
}

}  // namespace input
