// The syntax checker. Each block of 64 bytes is classified at once (input/bytes.h); from the
// classes follow, with a few operations on 64-bit masks, the escaped bytes, the bytes inside
// strings and the starts of tokens (operators outside strings, opening quotes, and the first
// byte of each run of other bytes, which begins a number or a literal). The walk then visits
// only the token starts, each with the step for what the text expects there. A string ends at
// the next closing quote the masks show; it is judged from them too (a control byte inside
// it, a backslash before a letter that makes no escape). Numbers and literals go by their
// rules in input/syntax.h.
#include "input/check.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "input/bytes.h"
#include "input/map.h"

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
  std::uint64_t Escapers;  // backslashes inside strings that escape the byte after them
};

[[gnu::always_inline]] inline Structure StructureOf(const BlockMasks& m, BlockCarries& carry) {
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
  return {(m.Operator & outside) | opens | runStarts, inString, closes,
          m.Backslash & ~escaped & inString};
}

// The escapes at `escapers` (bits of the block at `base`) that are no escape, and in `unsure`
// those whose letters the data does not reach yet.
std::uint64_t BadEscapes(const unsigned char* bytes, std::size_t length, std::size_t base,
                         std::uint64_t escapers, std::uint64_t& unsure) {
  std::uint64_t bad = 0;
  for (; escapers != 0; escapers &= escapers - 1) {
    const int at = std::countr_zero(escapers);
    std::size_t pos = base + static_cast<std::size_t>(at);
    const Scan scan = ScanEscape(bytes, length, pos);
    if (scan == Scan::Fault) bad |= std::uint64_t{1} << at;
    if (scan == Scan::NeedMore) unsure |= std::uint64_t{1} << at;
  }
  return bad | unsure;
}

}  // namespace

template <TokenSink Sink>
std::size_t SyntaxChecker<Sink>::KeepFrom() const {
  if (Pending && !Token.Lost && Next - Token.Begin <= Token.Wanted) {
    return std::min(BlockBase, Token.Begin);
  }
  return BlockBase;
}

template <TokenSink Sink>
void SyntaxChecker<Sink>::Rebase(std::size_t shift) {
  BlockBase -= shift;
  Next = Next > shift ? Next - shift : 0;
  if (Token.Begin >= shift) {
    Token.Begin -= shift;
  } else {
    Token.Begin = 0;
    Token.Lost = true;
  }
}

template <TokenSink Sink>
auto SyntaxChecker<Sink>::Fault(std::string text) -> Step {
  Text = std::move(text);
  return Step::Fault;
}

template <TokenSink Sink>
void SyntaxChecker<Sink>::Await(TokenKind kind, std::size_t begin, std::size_t depth) {
  Pending = true;
  Token.Kind = kind;
  Token.Begin = begin;
  Token.Wanted = Tokens.Wants(depth) ? Tokens.Wanted(depth, kind) : 0;
  Token.Lost = false;
}

template <TokenSink Sink>
auto SyntaxChecker<Sink>::Check(const unsigned char* bytes, std::size_t length, bool atEnd)
    -> Status {
  const Data data{bytes, length, atEnd};
  if (Pending && Token.Kind == TokenKind::Number) {
    // The last bytes ended inside a number: its scan goes on where it stopped.
    std::size_t end = Next;
    const Scan scan = Token.Number.Go(bytes, length, end);
    const Step step = NumberEnds(Where, data, Token.Number, Token.Begin, scan, end);
    if (step == Step::Done) return Status::Done;
    if (step == Step::Fault) return Status::Fault;
    if (step == Step::Wait) {
      SkipIntoNumber(length);
      return Status::NeedMore;
    }
    Next = end;
  }
  return Walk(data);
}

template <TokenSink Sink>
void SyntaxChecker<Sink>::SkipIntoNumber(std::size_t length) {
  // Blocks that hold nothing but the number need not be walked again, nor kept: the next
  // block begins inside a run of the number's bytes, outside strings.
  const std::size_t block = length & ~std::size_t{63};
  if (block > Token.Begin) {
    BlockBase = block;
    Carry = {0, 0, 1};
  }
}

template <TokenSink Sink>
auto SyntaxChecker<Sink>::Walk(const Data& data) -> Status {
  const std::size_t length = data.Length;
  Place at = Where;  // in registers while walking, written back where the walk waits
  BlockMasks masks[ChunkBlocks];
  for (at.Base = BlockBase; at.Base < length;) {
    const std::size_t count = std::min(ChunkBlocks, (length - at.Base + 63) / 64);
    ClassifyBlocks(data.Bytes + at.Base, count, masks);
    for (std::size_t k = 0; k < count; ++k, at.Base += 64) {
      const std::size_t base = at.Base;
      const BlockCarries before = Carry;
      const Structure s = StructureOf(masks[k], Carry);
      std::uint64_t problems = masks[k].Control & s.InString;
      std::uint64_t unsure = 0;
      if (s.Escapers != 0) problems |= BadEscapes(data.Bytes, length, base, s.Escapers, unsure);
      // Where the data ends in this block, the bytes past it are padding; before Next, the
      // tokens are done; from a fault in a string on, nothing counts until it is described.
      const std::uint64_t inData = BitsBelow(length - base);
      const int problem = std::countr_zero(problems & inData);
      std::uint64_t counted = inData & BitsBelow(static_cast<std::size_t>(problem));
      if (Next > base) counted &= ~BitsBelow(Next - base);
      std::uint64_t tokens = s.Tokens & counted;
      at.Closes = s.Closes & counted;
      // The token at hand needs bytes that have not arrived: this block is walked again.
      auto wait = [&] {
        Where = at;
        BlockBase = base;
        Carry = before;
        return Status::NeedMore;
      };

      Step step = Step::On;
      if (Pending && at.Closes != 0) {  // a string that began before ends first
        const std::size_t close = base + static_cast<std::size_t>(std::countr_zero(at.Closes));
        at.Closes &= at.Closes - 1;
        Pending = false;
        step = StringEnds(at, Token.Kind,
                          Token.Lost ? std::string_view() : Cut(data, Token.Begin, close));
      }
      while (step == Step::On && tokens != 0) {
        const std::size_t pos = base + static_cast<std::size_t>(std::countr_zero(tokens));
        tokens &= tokens - 1;
        step = OnToken(at, data, pos);
      }
      switch (step) {
        case Step::On:
          break;
        case Step::Done:
          return Status::Done;
        case Step::Fault:
          return Status::Fault;
        case Step::Wait:
          wait();
          if (Pending) SkipIntoNumber(length);
          return Status::NeedMore;
      }
      if (problem < 64) {
        // A fault in a string, or an escape whose letters have not all arrived.
        const std::size_t pos = base + static_cast<std::size_t>(problem);
        if ((unsure >> problem & 1) != 0 && !data.AtEnd) {
          Next = pos + 1;
          return wait();
        }
        Text = StringFault(data.Bytes, length, pos);
        return Status::Fault;
      }
      if (base + 64 > length && !data.AtEnd) {  // the data ends in this block
        Next = length;
        return wait();
      }
    }
  }
  if (data.AtEnd) {
    Text = "unexpected EOF";
    return Status::Fault;
  }
  Where = at;
  BlockBase = length;  // a multiple of 64 here
  Next = length;
  return Status::NeedMore;
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnToken(Place& at, const Data& data,
                                                                std::size_t pos) -> Step {
  const unsigned char c = data.Bytes[pos];
  switch (at.State) {
    case Expect::ElementOrEnd:
      if (c == ']') return Close(at);
      [[fallthrough]];
    case Expect::Value:
      return OnValue(at, data, pos);
    case Expect::KeyOrEnd:
      if (c == '}') return Close(at);
      [[fallthrough]];
    case Expect::Key:
      if (c != '"') break;
      return OnString(at, data, TokenKind::Key, pos + 1);
    case Expect::Colon:
      if (c != ':') break;
      at.State = Expect::Value;
      return Step::On;
    case Expect::CommaOrObjectEnd:
    case Expect::CommaOrArrayEnd:
      if (c == ',') {
        at.State = at.InObject ? Expect::Key : Expect::Value;
        return Step::On;
      }
      if (c == (at.InObject ? '}' : ']')) return Close(at);
      break;
  }
  return Fault(SyntaxFault(data.Bytes, data.Length, pos, ExpectedContext(at.State, at.InObject)));
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnValue(Place& at, const Data& data,
                                                                std::size_t pos) -> Step {
  const unsigned char c = data.Bytes[pos];
  if (c == '"') return OnString(at, data, TokenKind::String, pos + 1);
  if (c == '{' || c == '[') {
    if (at.Depth == MaxDepth) {
      return Fault(SyntaxFault(data.Bytes, data.Length, pos, "exceeded max depth"));
    }
    at.InObject = c == '{';
    if (Tokens.Wants(at.Depth)) Tokens.Open(at.Depth, at.InObject);
    Objects[at.Depth++] = at.InObject;
    at.State = at.InObject ? Expect::KeyOrEnd : Expect::ElementOrEnd;
    return Step::On;
  }
  if (c == '-' || IsDigit(c)) {
    NumberScanner number;
    std::size_t end = pos;
    const Scan scan = number.Go(data.Bytes, data.Length, end);
    return NumberEnds(at, data, number, pos, scan, end);
  }
  if (c == 't' || c == 'f' || c == 'n') return OnLiteral(at, data, pos);
  return Fault(SyntaxFault(data.Bytes, data.Length, pos, ExpectedContext(at.State, at.InObject)));
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnString(Place& at, const Data& data,
                                                                 TokenKind kind, std::size_t begin)
    -> Step {
  if (at.Closes == 0) {  // it ends in a later block; nothing in this one comes after it
    Await(kind, begin, at.Depth);
    return Step::On;
  }
  // Nothing but its bytes lies between an opening quote and the next closing one.
  const std::size_t close = at.Base + static_cast<std::size_t>(std::countr_zero(at.Closes));
  at.Closes &= at.Closes - 1;
  return StringEnds(at, kind, Cut(data, begin, close));
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnLiteral(Place& at, const Data& data,
                                                                  std::size_t pos) -> Step {
  std::size_t end = pos;
  const Scan scan = ScanLiteral(data.Bytes, data.Length, end);
  if (scan == Scan::Fault) {
    return Fault(SyntaxFault(data.Bytes, data.Length, end, LiteralContext(data.Bytes, pos, end)));
  }
  const Scan follower =
      scan == Scan::Complete ? ScanFollower(data.Bytes, data.Length, end, at.Depth) : scan;
  if (follower == Scan::NeedMore) {
    if (data.AtEnd) return Fault("unexpected EOF");
    Next = pos;
    return Step::Wait;
  }
  return ValueEnds(at, data, follower, end, [&] { Tokens.Literal(at.Depth, data.Bytes[pos]); });
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::NumberEnds(Place& at, const Data& data,
                                                                   const NumberScanner& number,
                                                                   std::size_t begin, Scan scan,
                                                                   std::size_t end) -> Step {
  if (scan == Scan::Fault) {
    return Fault(SyntaxFault(data.Bytes, data.Length, end, NumberContext(number.Part())));
  }
  if (scan == Scan::NeedMore) {
    if (!data.AtEnd) {
      if (!Pending) Await(TokenKind::Number, begin, at.Depth);
      Token.Number = number;
      Next = end;
      return Step::Wait;
    }
    if (!number.Whole()) return Fault("unexpected EOF");
  }
  const bool lost = Pending && Token.Lost;
  Pending = false;
  const Scan follower = ScanFollower(data.Bytes, data.Length, end, at.Depth);
  if (follower == Scan::NeedMore) return Fault("unexpected EOF");  // the stream ends there
  return ValueEnds(at, data, follower, end, [&] {
    const std::string_view text = lost ? std::string_view() : Cut(data, begin, end);
    Tokens.Number(at.Depth, NumberToken{text, number.Value()});
  });
}

template <TokenSink Sink>
template <class Hand>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::ValueEnds(Place& at, const Data& data,
                                                                  Scan follower, std::size_t end,
                                                                  Hand hand) -> Step {
  if (follower == Scan::Fault) {
    return Fault(SyntaxFault(data.Bytes, data.Length, end,
                             ExpectedContext(AfterValue(at.InObject), at.InObject)));
  }
  if (Tokens.Wants(at.Depth)) hand();
  if (at.Depth == ListDepth) return Step::Done;
  at.State = AfterValue(at.InObject);
  return Step::On;
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::StringEnds(Place& at, TokenKind kind,
                                                                   std::string_view bytes) -> Step {
  if (kind == TokenKind::Key) {
    if (Tokens.Wants(at.Depth)) Tokens.Key(at.Depth, bytes);
    at.State = Expect::Colon;
    return Step::On;
  }
  if (Tokens.Wants(at.Depth)) Tokens.String(at.Depth, bytes);
  if (at.Depth == ListDepth) return Step::Done;
  at.State = AfterValue(at.InObject);
  return Step::On;
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::Close(Place& at) -> Step {
  if (--at.Depth == ListDepth) return Step::Done;
  at.InObject = Objects[at.Depth - 1];
  at.State = AfterValue(at.InObject);
  return Step::On;
}

template class SyntaxChecker<Mapper>;
template class SyntaxChecker<IgnoreTokens>;

}  // namespace input
