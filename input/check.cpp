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

#include "input/bytes.h"

namespace input {
namespace {

// Blocks are classified this many at a time.
constexpr std::size_t ChunkBlocks = 64;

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

// The length of the number that begins at bit `at` of a block, judged from the block's masks
// where its run of bytes ends in the block and has a common shape: digits, with a minus sign
// before them or a point between them; 0 where such a number is malformed, -1 where the run
// has another shape or may go on in the next block.
int CommonNumber(const unsigned char* block, int at, const BlockMasks& m, std::uint64_t others) {
  const int length = std::countr_zero(~(others >> at));
  if (at + length >= 64) return -1;
  std::uint64_t odd = (((std::uint64_t{1} << length) - 1) << at) & ~m.Digit;
  const int minus = block[at] == '-' ? 1 : 0;
  if (minus != 0) odd &= odd - 1;  // the sign, first
  const int first = at + minus;    // the first digit, if a digit
  const int last = at + length - 1;
  const bool leadingZero = block[first] == '0';
  if (odd == 0) return first <= last && !(leadingZero && first < last) ? length : 0;
  if ((odd & (odd - 1)) != 0 || (odd & m.Point) == 0) return -1;
  const int point = std::countr_zero(odd);
  return point > first && point < last && !(leadingZero && point != first + 1) ? length : 0;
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
                                              std::size_t pos, Expect state) {
  return Fault(DescribeFault(bytes, length, pos, state, Open.InObject()));
}

void SyntaxChecker::Rebase(std::size_t shift) {
  BlockBase -= shift;
  Next = Next > shift ? Next - shift : 0;
  NumberPos = NumberPos > shift ? NumberPos - shift : 0;
  NumberScan = NumberScan > shift ? NumberScan - shift : 0;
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
    return Describe(bytes, length, NumberPos, State);
  }
  if (scan == Scan::NeedMore && !atEnd) return Status::NeedMore;
  InNumber = false;
  const std::size_t end = NumberScan;  // the end of the stream, or a byte that is no digit
  const std::size_t depth = Open.Depth();
  if (depth > 0 && end < length && !IsDelimiter(bytes[end])) {
    return Describe(bytes, length, NumberPos, State);
  }
  if (Map.Wants(depth)) Map.Number(depth, bytes, NumberPos, end);
  if (depth == 0) return Status::Done;
  State = AfterValue(Open.InObject());
  Next = end;
  return Status::NeedMore;
}

SyntaxChecker::Status SyntaxChecker::Walk(const unsigned char* bytes, std::size_t length,
                                          bool atEnd) {
  // The state and the block in locals while walking, so that they stay in registers; they are
  // written back where the walk waits for more bytes (after a fault or the value's end they
  // are not needed again).
  Expect state = State;
  std::size_t base = BlockBase;
  bool inObject = Open.InObject();
  // Closes the innermost array or object; false when that ends the value.
  auto close = [&] {
    Open.Pop();
    if (Open.Depth() == 0) return false;
    inObject = Open.InObject();
    state = AfterValue(inObject);
    return true;
  };

  BlockMasks masks[ChunkBlocks];
  while (base < length) {
    const std::size_t count = std::min(ChunkBlocks, (length - base + 63) / 64);
    ClassifyBlocks(bytes + base, count, masks);
    for (std::size_t k = 0; k < count; ++k, base += 64) {
      const BlockCarries before = Carry;
      const Structure s = StructureOf(masks[k], Carry);
      std::uint64_t tokens = InTopString ? 0 : s.Tokens;
      std::uint64_t problems = masks[k].Control & s.InString;
      if (base + 64 > length) {  // the last block, partial: its bytes past the data are padding
        tokens &= BitsBelow(length - base);
        problems &= BitsBelow(length - base);
      }
      if (Next > base) tokens &= ~BitsBelow(Next - base);  // walked before
      // A control byte inside a string, or an escape that is none (or not yet whole): tokens
      // after it wait until it is described (or whole).
      std::uint64_t unsure = 0;
      if (s.Escapers != 0) problems |= BadEscapes(bytes, length, base, s.Escapers, unsure);
      const int problem = std::countr_zero(problems);  // 64 for none
      tokens &= BitsBelow(static_cast<std::size_t>(problem) + 1);
      // The token at `pos` needs bytes that have not arrived: this block is walked again.
      auto waitAt = [&](std::size_t pos) {
        State = state;
        BlockBase = base;
        Carry = before;
        Next = pos;
        return Status::NeedMore;
      };

      while (tokens != 0) {
        const std::size_t pos = base + static_cast<std::size_t>(std::countr_zero(tokens));
        tokens &= tokens - 1;
        const unsigned char c = bytes[pos];
        const std::size_t depth = Open.Depth();
        switch (state) {
          case Expect::ElementOrEnd:
            if (c == ']') {
              if (!close()) return Status::Done;
              continue;
            }
            [[fallthrough]];
          case Expect::Value:
            if (c == '"') {
              if (Map.Wants(depth)) Map.String(depth, pos);
              if (depth == 0) {
                // The value is this string: it ends at its closing quote, not at a token.
                InTopString = true;
                Next = pos + 1;
                tokens = 0;
                continue;
              }
              state = AfterValue(inObject);
              continue;
            }
            if (c == '{' || c == '[') {
              if (Open.Full()) return Fault(SyntaxFault(bytes, length, pos, "exceeded max depth"));
              inObject = c == '{';
              if (Map.Wants(depth)) Map.Container(depth, inObject);
              Open.Push(inObject);
              state = inObject ? Expect::KeyOrEnd : Expect::ElementOrEnd;
              continue;
            }
            if (c == '-' || IsDigit(c)) {
              if (depth > 0) {
                // The common shapes from the masks, else the number's rule, where its end lies
                // within the data and a delimiter follows.
                const int at = static_cast<int>(pos - base);
                int run = CommonNumber(bytes + base, at, masks[k], s.Others);
                if (run < 0) {
                  std::size_t end = pos;
                  NumberPart part = NumberPart::Start;
                  if (ScanNumber(bytes, length, end, part) == Scan::Complete) {
                    run = IsDelimiter(bytes[end]) ? static_cast<int>(end - pos) : 0;
                  }
                }
                if (run == 0) return Describe(bytes, length, pos, state);
                if (run > 0) {
                  if (Map.Wants(depth))
                    Map.Number(depth, bytes, pos, pos + static_cast<std::size_t>(run));
                  state = AfterValue(inObject);
                  continue;
                }
              }
              // At the top, or where the data may end inside the number.
              NumberPos = pos;
              NumberScan = pos;
              NumberAt = NumberPart::Start;
              State = state;
              const Status status = GoOnWithNumber(bytes, length, atEnd);
              state = State;
              if (InNumber) {  // walked again once the number is whole
                BlockBase = base;
                Carry = before;
              }
              if (status != Status::NeedMore || InNumber) return status;
              continue;
            }
            if (c == 't' || c == 'f' || c == 'n') {
              const std::string_view word = LiteralOf(c);
              const std::size_t matching = MatchingBytes(bytes + pos, word);
              const std::size_t end = pos + word.size();
              if (matching < word.size()) {
                if (pos + matching >= length && !atEnd) return waitAt(pos);
                return Describe(bytes, length, pos, state);
              }
              if (depth > 0) {
                if (end >= length && !atEnd) return waitAt(pos);
                if (end < length && !IsDelimiter(bytes[end])) {
                  return Describe(bytes, length, pos, state);
                }
              }
              if (Map.Wants(depth)) Map.Literal(depth, c);
              if (depth == 0) return Status::Done;
              state = AfterValue(inObject);
              continue;
            }
            return Describe(bytes, length, pos, state);
          case Expect::KeyOrEnd:
            if (c == '}') {
              if (!close()) return Status::Done;
              continue;
            }
            [[fallthrough]];
          case Expect::Key:
            if (c != '"') return Describe(bytes, length, pos, state);
            if (Map.Wants(depth)) Map.Key(pos);
            state = Expect::Colon;
            continue;
          case Expect::Colon:
            if (c != ':') return Describe(bytes, length, pos, state);
            if (Map.Wants(depth)) Map.Colon(bytes, pos);
            state = Expect::Value;
            continue;
          case Expect::CommaOrObjectEnd:
          case Expect::CommaOrArrayEnd:
            if (c != ',' && c != (inObject ? '}' : ']')) return Describe(bytes, length, pos, state);
            if (inObject && Map.Wants(depth)) Map.MemberEnd(bytes, pos);
            if (c == ',') {
              state = inObject ? Expect::Key : Expect::Value;
              continue;
            }
            if (!close()) return Status::Done;
            continue;
        }
      }

      if (InTopString) {
        const std::uint64_t closes = s.Closes & BitsBelow(static_cast<std::size_t>(problem)) &
                                     ~BitsBelow(Next > base ? Next - base : 0);
        if (closes != 0) return Status::Done;
      }
      if (problem < 64) {
        // A fault in a string, or an escape whose letters have not all arrived.
        const std::size_t at = base + static_cast<std::size_t>(problem);
        if ((unsure >> problem & 1) != 0 && !atEnd) return waitAt(at + 1);
        return Fault(DescribeStringFault(bytes, length, at));
      }
      if (base + 64 > length) return atEnd ? Fault("unexpected EOF") : waitAt(length);
    }
  }
  State = state;
  BlockBase = base;
  return atEnd ? Fault("unexpected EOF") : Status::NeedMore;
}

}  // namespace input
