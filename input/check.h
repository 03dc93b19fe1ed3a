// The checker: judges an export's first value as its bytes arrive, and hands each sound token
// to a sink. Where the walk stands in the grammar is where it stands in its own code (after '{'
// come keys and values in turn until '}', after a key a colon and a value, and so on); a place
// is named (an Expect) only for what can stop the walk there, and kept only where it stops to
// wait for more bytes, to go on from. It skips whitespace byte by byte and finds a string's end
// sixteen bytes at a time with SSE2, eight without (input/bytes.h); numbers and literals go by
// their rules in input/syntax.h.
#pragma once

#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/bytes.h"
#include "input/syntax.h"

namespace input {

// The tokens a sink may ask to have whole, bytes included; None where none is meant.
enum class TokenKind : std::uint8_t { Key, String, Number, None };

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
// said when it first waited for more, comes with none (a null view): its bytes were let go.
template <class Sink>
concept TokenSink = requires(Sink& sink, const Sink& asked, std::size_t depth, TokenKind kind,
                             std::string_view bytes, const unsigned char* text,
                             const NumberToken& number, bool isObject, unsigned char first) {
  // How many bytes of a token of `kind` at `depth` it will look at.
  { asked.BytesNeeded(depth, kind) } -> std::same_as<std::size_t>;
  // Where a key at `depth` begins at `text` (sixteen readable bytes at least) with bytes it
  // knows as they stand, letters up to a closing quote: how many, the key taken as handed
  // over; otherwise 0, and the checker scans the key and hands it over as any other.
  { sink.KnownKey(depth, text) } -> std::same_as<std::size_t>;
  sink.Open(depth, isObject);  // '[' or '{'
  sink.Key(depth, bytes);
  sink.String(depth, bytes);
  sink.Number(depth, number);
  sink.Literal(depth, first);  // true, false or null, by its first byte
};

// Checks the syntax of the first value in a stream whose bytes arrive in pieces, and hands its
// sound tokens to the sink as it goes. Each call goes on where the last one stopped. A string or
// number whose end lies beyond the bytes at hand waits for more; the walk stops before a literal
// cut short there, to read it whole from its first byte next time. It waits only where the bytes
// run out: it asks for no byte after the one that ends the value.
template <TokenSink Sink>
class SyntaxChecker {
 public:
  enum class Status { Done, NeedMore, Fault };

  // Zero bytes the checker needs after the data: at least the sixteen that a string's scan and
  // a known key's load read past it, and that the decoder reads past a string's bytes.
  static constexpr std::size_t Padding = 128;

  explicit SyntaxChecker(Sink& sink) : Tokens(sink) {}

  // Checks on in bytes[0, length), which holds the stream's bytes from where the last call said
  // to keep them (KeepFrom), followed by Padding zero bytes; `atEnd` when no more bytes will
  // come. Done when the value is whole; NeedMore when more bytes are needed; Fault with
  // FaultText() at the first syntax fault, "EOF" for a blank stream, or UnexpectedEof.
  Status Check(const unsigned char* bytes, std::size_t length, bool atEnd);
  const std::string& FaultText() const { return Fault; }

  // The first byte the next call needs again, and the bytes moving `shift` places to the
  // front (at most KeepFrom()) before it.
  std::size_t KeepFrom() const { return Token.Kept(Walked) ? Token.Begin : Walked; }
  void Rebase(std::size_t shift) {
    Walked -= shift;
    Token.Rebase(shift);
  }

 private:
  // What a step leads to: the next token; the end of the value; a fault; or more bytes.
  enum class Step : std::uint8_t { On, Done, Fault, Wait };

  // A token that the bytes at hand ended in, waiting for more: a string or key whose closing
  // quote has not come (its scan goes on from Walked: the end of the bytes, or an escape whose
  // letters have not all come), or a number whose scan stopped at Walked. Between calls it
  // waits (Kind), begun at Begin <= Walked, or nothing does and it is not Lost. Its bytes are
  // kept while there are no more than Needed of them.
  struct WaitingToken {
    TokenKind Kind = TokenKind::None;
    bool Lost = false;  // some of its bytes are gone: it is handed over without them
    std::size_t Begin = 0;
    std::size_t Needed = 0;
    NumberScanner Number;  // a number's scan so far

    // It waits, begun at `begin`, with `needed` of its bytes kept: what a token that waited
    // before has already.
    void Wait(TokenKind kind, std::size_t begin, std::size_t needed) {
      Kind = kind;
      Begin = begin;
      Needed = needed;
    }
    bool Kept(std::size_t walked) const {
      return Kind != TokenKind::None && !Lost && walked - Begin <= Needed;
    }
    void Rebase(std::size_t shift) {
      if (Kind == TokenKind::None) return;
      Lost = Lost || Begin < shift;
      Begin = Begin < shift ? 0 : Begin - shift;
    }
    // The token, whose bytes are `bytes` where none is lost, is over: nothing waits.
    std::string_view End(std::string_view bytes) {
      const bool lost = Lost;
      Kind = TokenKind::None;
      Lost = false;
      return lost ? std::string_view() : bytes;
    }
  };

  // Between calls the walk keeps Walked, before which the bytes are walked for good; Token;
  // Place, where the walk goes on (after the token, where one waits); and Depth and Objects: how
  // many arrays and objects are open, and which of them are objects.
  void CheckResumable() const {
    assert(Token.Kind == TokenKind::None ? !Token.Lost : Token.Begin <= Walked);
    assert(Depth <= MaxDepth);
  }

  // The walk and its steps, each of which takes a token at `pos` and moves `pos` past it.
  Status Walk(Expect place, std::size_t pos);
  Step OnString(std::size_t depth, TokenKind kind, std::size_t& pos);
  Step FinishString(std::size_t depth, TokenKind kind, std::size_t begin, std::size_t& pos);
  Step OnNumber(std::size_t depth, NumberScanner& number, std::size_t begin, std::size_t& pos);
  Step OnLiteral(std::size_t depth, std::size_t& pos);
  Step Unexpected(Expect place, std::size_t pos, std::size_t depth, bool inObject);
  Step Suspend(TokenKind kind, std::size_t begin, std::size_t walked, std::size_t depth);
  Step WaitAt(Expect place, std::size_t walked) {
    Place = place;
    Walked = walked;
    return Step::Wait;
  }
  Step Fail(std::string text) {
    Fault = std::move(text);
    return Step::Fault;
  }
  static Status Leave(Step step) {
    return step == Step::Done    ? Status::Done
           : step == Step::Fault ? Status::Fault
                                 : Status::NeedMore;
  }
  std::string_view BytesOf(std::size_t begin, std::size_t end) const {
    return {reinterpret_cast<const char*>(Bytes) + begin, end - begin};
  }
  std::size_t SkipSpaces(std::size_t pos) const {
    while (IsSpace(Bytes[pos])) ++pos;  // the zero after the data is none
    return pos;
  }
  std::size_t StringStop(std::size_t pos) const {
    return static_cast<std::size_t>(FindStringStop(Bytes + pos) - Bytes);
  }
  void HandOver(std::size_t depth, TokenKind kind, std::string_view bytes) {
    if (kind == TokenKind::Key) {
      Tokens.Key(depth, bytes);
    } else {
      Tokens.String(depth, bytes);
    }
  }

  Sink& Tokens;
  std::size_t Walked = 0;
  WaitingToken Token;
  Expect Place = Expect::Value;
  std::size_t Depth = ListDepth;
  std::array<bool, MaxDepth> Objects{};
  std::string Fault;

  // This call's bytes.
  const unsigned char* Bytes = nullptr;
  std::size_t Length = 0;
  bool AtEnd = false;
};

template <TokenSink Sink>
auto SyntaxChecker<Sink>::Check(const unsigned char* bytes, std::size_t length, bool atEnd)
    -> Status {
  CheckResumable();
  Bytes = bytes;
  Length = length;
  AtEnd = atEnd;
  std::size_t pos = Walked;
  if (Token.Kind != TokenKind::None) {  // the token that the last call's bytes ended in
    const Step step = Token.Kind == TokenKind::Number
                          ? OnNumber(Depth, Token.Number, Token.Begin, pos)
                          : FinishString(Depth, Token.Kind, Token.Begin, pos);
    if (step != Step::On) return Leave(step);
  }
  return Walk(Place, pos);
}

// The walk, from `place` at `pos`. Each label is a place in the grammar, and the byte at each
// token's start decides where to go next. A byte that cannot come at a place, or the end of
// the bytes at hand, leads to `stuck` with that place named: whitespace is skipped there, and
// the walk goes on from the same place; anything else is a fault, or a wait for more bytes.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::Walk(Expect place, std::size_t pos) -> Status {
  const unsigned char* const bytes = Bytes;
  std::size_t depth = Depth;
  bool inObject = depth != ListDepth && Objects[depth - 1];
  Step step = Step::On;
resume:
  switch (place) {
    case Expect::Value:
      goto value;
    case Expect::ElementOrEnd:
      goto elementOrEnd;
    case Expect::KeyOrEnd:
      goto keyOrEnd;
    case Expect::Key:
      goto key;
    case Expect::Colon:
      goto colon;
    case Expect::AfterValue:
      goto afterValue;
  }
value:  // in the order values mostly come in
  if (const ValueKind kind = ValueKinds[bytes[pos]]; kind == ValueKind::String) {
    step = OnString(depth, TokenKind::String, pos);
  } else if (kind == ValueKind::Number) {
    NumberScanner number;
    step = OnNumber(depth, number, pos, pos);
  } else if (kind == ValueKind::Container) {
    if (depth == MaxDepth) return Leave(Fail(SyntaxFault(bytes, Length, pos, DepthContext)));
    inObject = bytes[pos++] == '{';
    Tokens.Open(depth, inObject);
    Objects[depth++] = inObject;
    if (inObject) goto keyOrEnd;
    goto elementOrEnd;
  } else if (kind == ValueKind::Literal) {
    step = OnLiteral(depth, pos);
  } else {
    place = Expect::Value;
    goto stuck;
  }
  if (step != Step::On) goto stop;
afterValue:
  if (depth == ListDepth) return Status::Done;
  if (bytes[pos] == ',') {
    pos = SkipSpaces(pos + 1);  // one element or member to a line, as exports often come
    if (inObject) goto key;
    goto value;
  }
  place = Expect::AfterValue;
  if (bytes[pos] != (inObject ? '}' : ']')) goto stuck;
close:
  ++pos;
  --depth;
  inObject = depth != ListDepth && Objects[depth - 1];
  goto afterValue;
elementOrEnd:
  if (bytes[pos] == ']') goto close;
  place = Expect::ElementOrEnd;
  if (ValueKinds[bytes[pos]] == ValueKind::None) goto stuck;
  goto value;
keyOrEnd:
  if (bytes[pos] == '}') goto close;
  place = Expect::KeyOrEnd;
  if (bytes[pos] != '"') goto stuck;
  goto keyAt;
key:
  place = Expect::Key;
  if (bytes[pos] != '"') goto stuck;
keyAt:
  if (const std::size_t known = Tokens.KnownKey(depth, bytes + pos + 1)) {
    pos += known + 2;  // the key and its quotes
    goto colon;
  }
  step = OnString(depth, TokenKind::Key, pos);
  if (step != Step::On) goto stop;
colon:
  place = Expect::Colon;
  if (bytes[pos] != ':') goto stuck;
  pos = SkipSpaces(pos + 1);  // "key": value, as exports are often written
  goto value;
stuck:
  if (IsSpace(bytes[pos])) {  // whitespace before the token, where none was skipped already
    pos = SkipSpaces(pos);
    goto resume;
  }
  step = Unexpected(place, pos, depth, inObject);
stop:
  Depth = depth;
  return Leave(step);
}

// bytes[pos] cannot come at `place`, or the bytes at hand have run out (pos is their end): a
// fault, or a wait for more bytes.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::Unexpected(Expect place, std::size_t pos, std::size_t depth,
                                     bool inObject) -> Step {
  if (pos < Length) return Fail(SyntaxFault(Bytes, Length, pos, ExpectedContext(place, inObject)));
  if (AtEnd) {
    const bool blank = place == Expect::Value && depth == ListDepth;
    return Fail(blank ? "EOF" : std::string(UnexpectedEof));
  }
  return WaitAt(place, pos);
}

// A string or key whose opening quote is at `pos`.
template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnString(std::size_t depth, TokenKind kind,
                                                                 std::size_t& pos) -> Step {
  const std::size_t begin = pos + 1;
  const std::size_t stop = StringStop(begin);
  if (Bytes[stop] != '"') {
    pos = stop;
    return FinishString(depth, kind, begin, pos);
  }
  pos = stop + 1;
  HandOver(depth, kind, BytesOf(begin, stop));
  return Step::On;
}

// A string from `begin` whose scan goes on at `pos`, where an escape, a fault, or the end of the
// bytes at hand stopped it.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::FinishString(std::size_t depth, TokenKind kind, std::size_t begin,
                                       std::size_t& pos) -> Step {
  for (std::size_t stop = StringStop(pos);;) {
    if (Bytes[stop] == '"') {
      pos = stop + 1;
      HandOver(depth, kind, Token.End(BytesOf(begin, stop)));
      return Step::On;
    }
    if (stop == Length) {
      if (AtEnd) return Fail(std::string(UnexpectedEof));
      return Suspend(kind, begin, stop, depth);
    }
    // An escape, sound or not, or a control byte.
    std::size_t next = stop;
    std::uint32_t code = 0;
    const Scan escape = Bytes[stop] == '\\' ? ScanEscape(Bytes, Length, next, code) : Scan::Fault;
    if (escape == Scan::Complete) {
      stop = StringStop(next);
    } else if (escape == Scan::NeedMore && !AtEnd) {
      return Suspend(kind, begin, stop, depth);
    } else {
      return Fail(StringFault(Bytes, Length, stop));
    }
  }
}

// A number from `begin`, its scan going on from `pos`.
template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnNumber(std::size_t depth,
                                                                 NumberScanner& number,
                                                                 std::size_t begin,
                                                                 std::size_t& pos) -> Step {
  const Scan scan = number.ScanOn(Bytes, Length, pos);
  if (scan == Scan::Fault) {
    return Fail(SyntaxFault(Bytes, Length, pos, NumberContext(number.Part())));
  }
  if (scan == Scan::NeedMore) {
    if (!AtEnd) {
      if (&number != &Token.Number) Token.Number = number;
      return Suspend(TokenKind::Number, begin, pos, depth);
    }
    if (!number.Whole()) return Fail(std::string(UnexpectedEof));
  }
  // Whole, and ended by the byte at `pos`, or by the end of the stream; what follows it is the
  // walk's to judge.
  Tokens.Number(depth, NumberToken{Token.End(BytesOf(begin, pos)), number.Value()});
  return Step::On;
}

template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnLiteral(std::size_t depth,
                                                                  std::size_t& pos) -> Step {
  std::size_t end = pos;
  const Scan scan = ScanLiteral(Bytes, Length, end);
  if (scan == Scan::Fault) {
    return Fail(SyntaxFault(Bytes, Length, end, LiteralContext(Bytes, pos, end)));
  }
  if (scan == Scan::NeedMore) {
    if (AtEnd) return Fail(std::string(UnexpectedEof));
    return WaitAt(Expect::Value, pos);  // to read it again whole, from its first byte
  }
  Tokens.Literal(depth, Bytes[pos]);
  pos = end;
  return Step::On;
}

// The token of `kind` begun at `begin`, `depth` deep, waits for more bytes; they are walked up
// to `walked`, and the walk goes on after it: at a colon after a key, after a value otherwise.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::Suspend(TokenKind kind, std::size_t begin, std::size_t walked,
                                  std::size_t depth) -> Step {
  Token.Wait(kind, begin, Tokens.BytesNeeded(depth, kind));
  return WaitAt(kind == TokenKind::Key ? Expect::Colon : Expect::AfterValue, walked);
}

}  // namespace input
