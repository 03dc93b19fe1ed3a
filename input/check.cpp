// The token index. Each block of 64 bytes is classified at once (input/bytes.h); from the
// classes follow, with a few operations on 64-bit masks, the escaped bytes, the bytes inside
// strings and the starts of tokens: operators outside strings, quotes that open and close
// strings, and the first byte of each run of other bytes, which begins a number or a literal.
// A string's faults show in the masks too: a control byte inside it, or a backslash before
// what makes no escape.
#include "input/check.h"

#include <bit>

#include "input/bytes.h"

namespace input {
namespace {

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
  std::uint64_t Tokens;  // token starts
  std::uint64_t Faults;  // faults inside strings, and escapes whose letters have not all arrived
};

[[gnu::always_inline]] inline Structure StructureOf(const BlockMasks& m, BlockCarries& carry,
                                                    const unsigned char* bytes, std::size_t length,
                                                    std::size_t base) {
  const std::uint64_t escaped =
      (m.Backslash | carry.Escape) != 0 ? Escaped(m.Backslash, carry.Escape) : 0;
  const std::uint64_t quotes = m.Quote & ~escaped;
  const std::uint64_t inString = PrefixXor(quotes) ^ carry.String;
  carry.String = inString >> 63 != 0 ? ~std::uint64_t{0} : 0;
  const std::uint64_t outside = ~(inString | quotes);
  const std::uint64_t others = outside & ~(m.Operator | m.Space);
  const std::uint64_t runStarts = others & ~(others << 1 | carry.Run);
  carry.Run = others >> 63;
  // An operator right after a closing quote or a run, where the walk looks itself.
  const std::uint64_t ends = (quotes & ~inString) | others;
  const std::uint64_t adjoining = ends << 1 | carry.End;
  carry.End = ends >> 63;
  std::uint64_t faults = m.Control & inString;
  // Each backslash that escapes, inside a string: a fault where its letters make no escape,
  // and one to wait on where they have not all arrived.
  for (std::uint64_t escapers = m.Backslash & ~escaped & inString; escapers != 0;
       escapers &= escapers - 1) {
    std::size_t pos = base + static_cast<std::size_t>(std::countr_zero(escapers));
    std::uint32_t code = 0;
    if (ScanEscape(bytes, length, pos, code) != Scan::Complete) faults |= escapers & (0 - escapers);
  }
  return {(m.Operator & outside & ~adjoining) | quotes | runStarts, faults};
}

}  // namespace

std::size_t TokenIndex::Next(const unsigned char* bytes, std::size_t* out) {
  std::size_t* const first = out;
  BlockMasks masks[BatchBlocks];
  while (out == first && !Halted && Reached < Length) {
    const std::size_t count = std::min(BatchBlocks, (Length - Reached + 63) / 64);
    ClassifyBlocks(bytes + Reached, count, masks);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t base = Reached;
      BlockCarries carry = Carry;
      const Structure s = StructureOf(masks[k], carry, bytes, Length, base);
      // Past the data lies padding; before Walked, the tokens are done.
      std::uint64_t counted = BitsBelow(Length - base);
      if (Walked > base) counted &= ~BitsBelow(Walked - base);
      std::uint64_t tokens = s.Tokens & counted;
      if ((s.Faults & counted) != 0) {  // the walk stops there, or waits
        const std::uint64_t fault = s.Faults & counted & (0 - (s.Faults & counted));
        tokens = (tokens & (fault - 1)) | fault;
        Halted = true;
      }
      for (; tokens != 0; tokens &= tokens - 1) {
        *out++ = base + static_cast<std::size_t>(std::countr_zero(tokens));
      }
      if (Halted || base + 64 > Length) {  // this block is indexed again by the next call
        Reached = Length;
        break;
      }
      Carry = carry;
      BlockBase = Reached = base + 64;
    }
  }
  *out = Length;
  return static_cast<std::size_t>(out - first);
}

}  // namespace input
