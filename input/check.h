// The checker: judges an export's first value as its bytes arrive, and hands each sound token
// to a sink. The index (check.cpp) finds where tokens start, 64 bytes at a time; the walk then
// visits those places in order, its state being where it stands in its own code: after '{'
// come keys and values in turn until '}', after a key a colon and a value, and so on.
#pragma once

#include <algorithm>
#include <bitset>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "input/syntax.h"

namespace input {

// The tokens a sink may ask to have whole, bytes included.
enum class TokenKind : std::uint8_t { Key, String, Number };

// A number as the checker hands it over: its text, where kept, and what its scan found.
struct NumberToken {
  std::string_view Text;
  const NumberValue& Value;
};

// What the checker tells a sink, in document order, each token sound so far (a syntax fault
// later on still fails the whole value). `depth` is the number of arrays and objects open
// around the token (ListDepth, EntryDepth, MemberDepth, and deeper); a key is at the depth of
// its value. A string comes with its bytes between the quotes (escapes as written), a number
// with its text; but a token that ran on past the bytes at hand, for longer than BytesNeeded()
// said when it began, comes with none (a null view): its bytes were let go.
template <class Sink>
concept TokenSink = requires(Sink& sink, const Sink& asked, std::size_t depth, TokenKind kind,
                             std::string_view bytes, const NumberToken& number, bool isObject,
                             unsigned char first) {
  // How many bytes of a token of `kind` at `depth` it will look at.
  { asked.BytesNeeded(depth, kind) } -> std::same_as<std::size_t>;
  sink.Open(depth, isObject);  // '[' or '{'
  sink.Key(depth, bytes);
  sink.String(depth, bytes);
  sink.Number(depth, number);
  sink.Literal(depth, first);  // true, false or null, by its first byte
};

// What the blocks so far leave for the next one to know.
struct BlockCarries {
  std::uint64_t Escape = 0;  // its first byte is escaped
  std::uint64_t String = 0;  // all ones when it begins inside a string
  std::uint64_t Run = 0;     // it begins inside a run of bytes other than operators and spaces
  std::uint64_t End = 0;     // its first byte comes right after a closing quote or a run's byte
};

// Where tokens start in the bytes at hand, in order: the opening and the closing quote of each
// string, the first byte of each run of other bytes (a number or a literal), and each operator
// outside strings but those right after a closing quote or a run's last byte, which the walk
// finds there itself. A fault inside a string (a control byte, or a backslash that begins no
// escape or one whose letters have not all arrived) is listed in its place, and nothing after.
class TokenIndex {
 public:
  // Blocks of 64 bytes indexed at a time, and room for their token starts and the end's mark.
  static constexpr std::size_t BatchBlocks = 16;
  static constexpr std::size_t Capacity = 64 * BatchBlocks + 1;

  // Begins a call over bytes[0, length), of which the token starts before `walked` are done.
  void Start(std::size_t length, std::size_t walked) {
    Length = length;
    Walked = walked;
    Reached = BlockBase;
    Halted = false;
  }
  // Lists in `out` the token starts of the next blocks that hold any, then `length`; returns
  // how many it listed: none once the bytes at hand are done, or after a fault's place.
  std::size_t Next(const unsigned char* bytes, std::size_t* out);

  // The first block that a later call must index again, or for the first time: a multiple of
  // 64, the bytes from it on still needed.
  std::size_t Base() const { return BlockBase; }
  void Rebase(std::size_t shift) { BlockBase -= shift; }
  // Goes on from `block`, which begins inside a run of a number's bytes that the walk has
  // scanned, where that is further on: the blocks before it hold no more tokens.
  void SkipIntoRun(std::size_t block) {
    if (block <= BlockBase) return;
    BlockBase = block;
    Carry = {0, 0, 1, 1};
  }

 private:
  BlockCarries Carry;  // as of BlockBase
  std::size_t BlockBase = 0;
  // This call's: the bytes at hand, and how far they are indexed.
  std::size_t Length = 0;
  std::size_t Walked = 0;
  std::size_t Reached = 0;
  bool Halted = false;
};

// Checks the syntax of the first value in a stream whose bytes arrive in pieces, and hands its
// sound tokens to the sink as it goes. Each call goes on where the last one stopped. A string,
// number or literal whose end lies beyond the bytes at hand waits for more; so does the walk
// where the bytes run out, and only then: it asks for no byte after the value's last.
template <TokenSink Sink>
class SyntaxChecker {
 public:
  enum class Status { Done, NeedMore, Fault };

  // Zero bytes the checker needs after the data.
  static constexpr std::size_t Padding = 128;

  explicit SyntaxChecker(Sink& sink) : Tokens(sink) {}

  // Checks on in bytes[0, length), which holds the stream's bytes from where the last call said
  // to keep them (KeepFrom), followed by Padding zero bytes; `atEnd` when no more bytes will
  // come. Done when the value is whole; NeedMore when more bytes are needed; Fault with
  // FaultText() at the first syntax fault, "EOF" for a blank stream, or UnexpectedEof.
  Status Check(const unsigned char* bytes, std::size_t length, bool atEnd);
  const std::string& FaultText() const { return Fault; }

  // The first byte the next call needs again, and the bytes moving `shift` places to the
  // front (a multiple of 64, at most KeepFrom()) before it.
  std::size_t KeepFrom() const {
    const bool keepToken =
        Token.Kind != Waiting::Nothing && !Token.Lost && Walked - Token.Begin <= Token.Needed;
    return keepToken ? std::min(Index.Base(), Token.Begin) : Index.Base();
  }
  void Rebase(std::size_t shift) {
    Index.Rebase(shift);
    Walked -= shift;
    if (Token.Kind == Waiting::Nothing) return;
    Token.Lost = Token.Lost || Token.Begin < shift;
    Token.Begin = Token.Begin < shift ? 0 : Token.Begin - shift;
  }

 private:
  // What a step leads to: the next token; the end of the value; a fault; or more bytes.
  enum class Step : std::uint8_t { On, Done, Fault, Wait };
  // A token begun before the bytes ran out.
  enum class Waiting : std::uint8_t { Nothing, Key, String, Number, Literal };

  // Where the walk stands: the next listed token start to walk, and the arrays and objects
  // open around it (how many, and whether the innermost is an object). The walk keeps a copy
  // in local variables, written back where it stops or hands a step to code not inlined.
  struct Position {
    const std::size_t* Cursor;
    std::size_t Depth;
    bool InObject;
  };

  // Between calls the walk keeps:
  //  - Index: its blocks before Base() are indexed and walked for good; the bytes from Base()
  //    on are kept, and indexed again by the next call, which skips the token starts before
  //    Walked.
  //  - Walked: how far the bytes have been walked; Base() <= Walked <= the last call's length.
  //  - State, At.Depth, At.InObject and Objects: what the next token must be, where no token
  //    waits; how many arrays and objects are open, whether the innermost is an object, and
  //    which of those open are objects.
  //  - Adjoining: the walk stopped right after a key or a value, in State Colon or AfterValue,
  //    which ended at Walked: an operator there is not listed, and is looked at first.
  //  - Token: the token that waits, begun at Begin <= Walked: a string or key whose closing
  //    quote has not come (Walked is the end of the bytes, or an escape whose letters have
  //    not all come); a number whose scan, in Token.Number, stopped at Walked; or a literal
  //    read again from Begin. Its bytes are kept while there are no more than Needed of them;
  //    Lost once any are gone.
  void CheckResumable() const {
    assert(Index.Base() % 64 == 0 && Index.Base() <= Walked);
    assert(Token.Kind == Waiting::Nothing || Token.Begin <= Walked);
    assert(Token.Kind != Waiting::Nothing || !Token.Lost);
    assert(At.Depth <= MaxDepth && At.InObject == (At.Depth > ListDepth && Objects[At.Depth - 1]));
    assert(!Adjoining || State == Expect::Colon || State == Expect::AfterValue);
  }

  // The walk and its steps. A step that takes a token whole sets `end` past it.
  static constexpr std::size_t NoEnd = std::numeric_limits<std::size_t>::max();
  Status Walk(Expect state, std::size_t end);
  Step OnContainer(Position& at, std::size_t pos);
  Step OnString(Position& at, Waiting kind, std::size_t begin, std::size_t& end);
  Step FinishString(Waiting kind, std::size_t begin, std::size_t& end);
  Step OnNumber(const Position& at, NumberScanner& number, std::size_t begin, std::size_t pos,
                std::size_t& end);
  Step OnLiteral(const Position& at, std::size_t pos, std::size_t& end);
  Step Unexpected(Expect state, std::size_t pos, std::size_t end);
  Step Suspend(Waiting kind, std::size_t begin, std::size_t walked, std::size_t depth);
  Step Fail(std::string text) {
    Fault = std::move(text);
    return Step::Fault;
  }
  static Status Leave(Step step) {
    return step == Step::Done    ? Status::Done
           : step == Step::Fault ? Status::Fault
                                 : Status::NeedMore;
  }
  // The fault where a value is followed by something that cannot follow it.
  Step NotAfterValue(const Position& at, std::size_t pos) {
    return Fail(SyntaxFault(Bytes, Length, pos, ExpectedContext(Expect::AfterValue, at.InObject)));
  }
  std::string_view BytesOf(std::size_t begin, std::size_t end) const {
    return {reinterpret_cast<const char*>(Bytes) + begin, end - begin};
  }
  bool Refill() {
    Last = Positions + Index.Next(Bytes, Positions);
    At.Cursor = Positions;
    return Last != Positions;
  }

  Sink& Tokens;
  TokenIndex Index;
  std::size_t Walked = 0;
  Expect State = Expect::Value;
  bool Adjoining = false;
  Position At{Positions, ListDepth, false};
  std::bitset<MaxDepth> Objects;
  struct {
    Waiting Kind = Waiting::Nothing;
    bool Lost = false;
    std::size_t Begin = 0;
    std::size_t Needed = 0;
    NumberScanner Number;
  } Token;
  std::string Fault;

  // This call's bytes, and the token starts indexed and not yet walked: from At.Cursor up to
  // Last, where `Length` stands for the end of them (the zero after the data matches no token).
  const unsigned char* Bytes = nullptr;
  std::size_t Length = 0;
  bool AtEnd = false;
  std::size_t Positions[TokenIndex::Capacity];
  const std::size_t* Last = Positions;
};

template <TokenSink Sink>
auto SyntaxChecker<Sink>::Check(const unsigned char* bytes, std::size_t length, bool atEnd)
    -> Status {
  CheckResumable();
  Bytes = bytes;
  Length = length;
  AtEnd = atEnd;
  Index.Start(length, Walked);
  Positions[0] = length;
  At.Cursor = Last = Positions;
  Step step = Step::On;
  std::size_t end = NoEnd;
  const Waiting waiting = Token.Kind;
  switch (waiting) {  // a token that the last call's bytes ended in goes first
    case Waiting::Nothing:
      return Walk(State, Adjoining ? Walked : NoEnd);
    case Waiting::Key:
    case Waiting::String:
      step = FinishString(waiting, Token.Begin, end);
      break;
    case Waiting::Number:
      step = OnNumber(At, Token.Number, Token.Begin, Walked, end);
      break;
    case Waiting::Literal:
      step = OnLiteral(At, Token.Begin, end);
      break;
  }
  if (step != Step::On) return Leave(step);
  return Walk(waiting == Waiting::Key ? Expect::Colon : Expect::AfterValue, end);
}

// The walk, from where `state` says, right after a key or value that ended at `end` unless that
// is NoEnd. Each label is a place in the grammar; the byte at each token start decides where to
// go next. Where it cannot come there, or the listed token starts run out, Unexpected() says
// what it is: a fault, more listed token starts, or a wait for more bytes.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::Walk(Expect state, std::size_t end) -> Status {
  const unsigned char* const bytes = Bytes;
  Position at = At;
  std::size_t pos = 0;
  Step step = Step::On;
resume:
  switch (state) {
    case Expect::Value:
      goto value;
    case Expect::ElementOrEnd:
      goto elementOrEnd;
    case Expect::KeyOrEnd:
      goto keyOrEnd;
    case Expect::Key:
      goto key;
    case Expect::Colon:
      if (end != NoEnd) goto colonAt;
      goto colon;
    case Expect::AfterValue:
      if (end != NoEnd) goto afterValueAt;
      goto afterValue;
  }
value:
  state = Expect::Value;
  pos = *at.Cursor++;
valueAt:  // in the order values mostly come in
  if (const ValueKind kind = ValueKinds[bytes[pos]]; kind == ValueKind::String) {
    step = OnString(at, Waiting::String, pos + 1, end);
  } else if (kind == ValueKind::Number) {
    NumberScanner number;
    step = OnNumber(at, number, pos, pos, end);
  } else if (kind == ValueKind::Container) {
    if (OnContainer(at, pos) != Step::On) return Status::Fault;
    if (at.InObject) goto keyOrEnd;
    goto elementOrEnd;
  } else if (kind == ValueKind::Literal) {
    step = OnLiteral(at, pos, end);
  } else {
    goto unexpected;
  }
  if (step != Step::On) goto stop;
afterValueAt:  // right after a value, which ended at `end`
  if (at.Depth == ListDepth) return Status::Done;
  state = Expect::AfterValue;
  pos = IsOperator(bytes[end]) ? end : *at.Cursor++;
  goto afterValueOn;
afterValue:
  if (at.Depth == ListDepth) return Status::Done;
  state = Expect::AfterValue;
  pos = *at.Cursor++;
afterValueOn:
  if (bytes[pos] == ',') {
    if (at.InObject) goto key;
    goto value;
  }
  if (bytes[pos] != (at.InObject ? '}' : ']')) goto unexpected;
close:
  end = NoEnd;
  --at.Depth;
  at.InObject = at.Depth != ListDepth && Objects[at.Depth - 1];
  goto afterValue;
elementOrEnd:
  state = Expect::ElementOrEnd;
  pos = *at.Cursor++;
  if (bytes[pos] == ']') goto close;
  goto valueAt;
keyOrEnd:
  state = Expect::KeyOrEnd;
  pos = *at.Cursor++;
  if (bytes[pos] == '}') goto close;
  goto keyAt;
key:
  state = Expect::Key;
  pos = *at.Cursor++;
keyAt:
  if (bytes[pos] != '"') goto unexpected;
  step = OnString(at, Waiting::Key, pos + 1, end);
  if (step != Step::On) goto stop;
colonAt:  // right after a key, which ended at `end`
  state = Expect::Colon;
  pos = IsOperator(bytes[end]) ? end : *at.Cursor++;
  goto colonOn;
colon:
  state = Expect::Colon;
  pos = *at.Cursor++;
colonOn:
  if (bytes[pos] != ':') goto unexpected;
  goto value;
unexpected:
  At = at;
  step = Unexpected(state, pos, end);
  if (step == Step::On) {
    at = At;
    end = NoEnd;  // what came right after it was no operator
    goto resume;
  }
stop:
  At = at;
  return Leave(step);
}

// bytes[pos] cannot come where `state` says, or the listed token starts have run out (the
// cursor is past Last): On where more are listed now; else a fault, or a wait for more bytes.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::Unexpected(Expect state, std::size_t pos, std::size_t end) -> Step {
  if (At.Cursor <= Last) {
    return Fail(SyntaxFault(Bytes, Length, pos, ExpectedContext(state, At.InObject)));
  }
  if (Refill()) return Step::On;
  if (AtEnd) {
    const bool blank = state == Expect::Value && At.Depth == ListDepth;
    return Fail(blank ? "EOF" : std::string(UnexpectedEof));
  }
  State = state;
  Adjoining = end == Length;  // a key or value ended where the bytes at hand do
  Walked = Length;
  return Step::Wait;
}

// An array or an object opening at `pos`.
template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnContainer(Position& at, std::size_t pos)
    -> Step {
  if (at.Depth == MaxDepth) return Fail(SyntaxFault(Bytes, Length, pos, "exceeded max depth"));
  at.InObject = Bytes[pos] == '{';
  Tokens.Open(at.Depth, at.InObject);
  Objects[at.Depth++] = at.InObject;
  return Step::On;
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnString(Position& at, Waiting kind,
                                                                 std::size_t begin,
                                                                 std::size_t& end) -> Step {
  const std::size_t close = *at.Cursor;
  if (Bytes[close] != '"') {
    At = at;
    const Step step = FinishString(kind, begin, end);
    at.Cursor = At.Cursor;
    return step;
  }
  ++at.Cursor;
  end = close + 1;
  if (kind == Waiting::Key) {
    Tokens.Key(at.Depth, BytesOf(begin, close));
  } else {
    Tokens.String(at.Depth, BytesOf(begin, close));
  }
  return Step::On;
}

// A string whose closing quote was not the next token start listed: it comes in a later batch,
// after more bytes, or never.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::FinishString(Waiting kind, std::size_t begin, std::size_t& end) -> Step {
  for (;;) {
    if (At.Cursor == Last && !Refill()) {
      if (AtEnd) return Fail(std::string(UnexpectedEof));
      return Suspend(kind, begin, Length, At.Depth);
    }
    const std::size_t at = *At.Cursor++;
    if (Bytes[at] == '"') {
      const std::string_view bytes = Token.Lost ? std::string_view() : BytesOf(begin, at);
      Token.Kind = Waiting::Nothing;
      Token.Lost = false;
      end = at + 1;
      if (kind == Waiting::Key) {
        Tokens.Key(At.Depth, bytes);
      } else {
        Tokens.String(At.Depth, bytes);
      }
      return Step::On;
    }
    // A fault in the string, or an escape whose letters have not all arrived.
    std::size_t escape = at;
    std::uint32_t code = 0;
    if (!AtEnd && Bytes[at] == '\\' && ScanEscape(Bytes, Length, escape, code) == Scan::NeedMore) {
      return Suspend(kind, begin, at, At.Depth);
    }
    return Fail(StringFault(Bytes, Length, at));
  }
}

// A number from `begin`, its scan going on from `pos`.
template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnNumber(const Position& at,
                                                                 NumberScanner& number,
                                                                 std::size_t begin, std::size_t pos,
                                                                 std::size_t& end) -> Step {
  Scan scan = number.ScanOn(Bytes, Length, pos);
  if (scan == Scan::Fault) {
    return Fail(SyntaxFault(Bytes, Length, pos, NumberContext(number.Part())));
  }
  if (scan == Scan::NeedMore) {
    if (!AtEnd) {
      if (&number != &Token.Number) Token.Number = number;
      if (const std::size_t block = pos & ~std::size_t{63}; block > begin) Index.SkipIntoRun(block);
      return Suspend(Waiting::Number, begin, pos, at.Depth);
    }
    if (!number.Whole()) return Fail(std::string(UnexpectedEof));
  }
  // Whole, and ended by the byte at `pos`, or by the end of the stream.
  scan = ScanFollower(Bytes, Length, pos, at.Depth);
  if (scan == Scan::NeedMore) return Fail(std::string(UnexpectedEof));
  if (scan == Scan::Fault) return NotAfterValue(at, pos);
  const std::string_view text = Token.Lost ? std::string_view() : BytesOf(begin, pos);
  Token.Kind = Waiting::Nothing;
  Token.Lost = false;
  end = pos;
  Tokens.Number(at.Depth, NumberToken{text, number.Value()});
  return Step::On;
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnLiteral(const Position& at,
                                                                  std::size_t pos, std::size_t& end)
    -> Step {
  end = pos;
  Scan scan = ScanLiteral(Bytes, Length, end);
  if (scan == Scan::Fault) {
    return Fail(SyntaxFault(Bytes, Length, end, LiteralContext(Bytes, pos, end)));
  }
  if (scan == Scan::Complete) scan = ScanFollower(Bytes, Length, end, at.Depth);
  if (scan == Scan::NeedMore) {
    if (AtEnd) return Fail(std::string(UnexpectedEof));
    return Suspend(Waiting::Literal, pos, Length, at.Depth);
  }
  if (scan == Scan::Fault) return NotAfterValue(at, end);
  Token.Kind = Waiting::Nothing;
  Tokens.Literal(at.Depth, Bytes[pos]);
  return Step::On;
}

// The token of `kind` begun at `begin`, `depth` deep, waits for more bytes; they are walked up
// to `walked`.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::Suspend(Waiting kind, std::size_t begin, std::size_t walked,
                                  std::size_t depth) -> Step {
  if (Token.Kind == Waiting::Nothing) {  // not a token that waited before
    Token.Kind = kind;
    Token.Begin = begin;
    Token.Lost = false;
    const TokenKind sunk = kind == Waiting::Key      ? TokenKind::Key
                           : kind == Waiting::String ? TokenKind::String
                                                     : TokenKind::Number;
    // A literal is read again whole, from its first byte.
    Token.Needed = kind == Waiting::Literal ? std::numeric_limits<std::size_t>::max()
                                            : Tokens.BytesNeeded(depth, sunk);
  }
  Walked = walked;
  return Step::Wait;
}

// A sink that keeps nothing, so that the checker can be run alone.
struct IgnoreTokens {
  std::size_t BytesNeeded(std::size_t, TokenKind) const { return 0; }
  void Open(std::size_t, bool) {}
  void Key(std::size_t, std::string_view) {}
  void String(std::size_t, std::string_view) {}
  void Number(std::size_t, const NumberToken&) {}
  void Literal(std::size_t, unsigned char) {}
};

}  // namespace input
