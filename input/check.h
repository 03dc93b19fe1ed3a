// The checker: judges an export's first value as its bytes arrive, and hands each sound token
// to a sink. The walk goes through the bytes once, its state being where it stands in its own
// code: after '{' come keys and values in turn until '}', after a key a colon and a value, and
// so on. It skips whitespace byte by byte and scans strings for their end sixteen bytes at a
// time (input/bytes.h); numbers and literals go by their rules in input/syntax.h.
#pragma once

#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "input/bytes.h"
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
  // front (at most KeepFrom()) before it.
  std::size_t KeepFrom() const {
    const bool keepToken =
        Token.Kind != Waiting::Nothing && !Token.Lost && Walked - Token.Begin <= Token.Needed;
    return keepToken ? Token.Begin : Walked;
  }
  void Rebase(std::size_t shift) {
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

  // Between calls the walk keeps:
  //  - Walked: the bytes before it are walked for good; the walk goes on from it.
  //  - State, Depth, InObject and Objects: what the next token must be, where no token waits;
  //    how many arrays and objects are open, whether the innermost is an object, and which of
  //    those open are objects.
  //  - Token: the token that waits, begun at Begin <= Walked: a string or key whose closing
  //    quote has not come (its scan goes on from Walked, the end of the bytes or an escape
  //    whose letters have not all come); a number whose scan, in Token.Number, stopped at
  //    Walked; or a literal read again from Begin. Its bytes are kept while there are no more
  //    than Needed of them; Lost once any are gone.
  void CheckResumable() const {
    assert(Token.Kind == Waiting::Nothing || Token.Begin <= Walked);
    assert(Token.Kind != Waiting::Nothing || !Token.Lost);
    assert(Depth <= MaxDepth && InObject == (Depth > ListDepth && Objects[Depth - 1]));
  }

  // The walk and its steps, each of which takes a token at `pos` and moves `pos` past it.
  Status Walk(Expect state, std::size_t pos);
  Step OnString(std::size_t depth, Waiting kind, std::size_t& pos);
  Step FinishString(std::size_t depth, Waiting kind, std::size_t begin, std::size_t& pos);
  Step OnNumber(std::size_t depth, NumberScanner& number, std::size_t begin, std::size_t& pos);
  Step OnLiteral(std::size_t depth, std::size_t& pos);
  Step Unexpected(Expect state, std::size_t pos, std::size_t depth, bool inObject);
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

  Sink& Tokens;
  std::size_t Walked = 0;
  Expect State = Expect::Value;
  std::size_t Depth = ListDepth;
  bool InObject = false;
  std::array<bool, MaxDepth> Objects{};
  struct {
    Waiting Kind = Waiting::Nothing;
    bool Lost = false;
    std::size_t Begin = 0;
    std::size_t Needed = 0;
    NumberScanner Number;
  } Token;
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
  Step step = Step::On;
  std::size_t pos = Walked;
  const Waiting waiting = Token.Kind;
  switch (waiting) {  // a token that the last call's bytes ended in goes first
    case Waiting::Nothing:
      return Walk(State, Walked);
    case Waiting::Key:
    case Waiting::String:
      step = FinishString(Depth, waiting, Token.Begin, pos);
      break;
    case Waiting::Number:
      step = OnNumber(Depth, Token.Number, Token.Begin, pos);
      break;
    case Waiting::Literal:
      pos = Token.Begin;
      step = OnLiteral(Depth, pos);
      break;
  }
  if (step != Step::On) return Leave(step);
  return Walk(waiting == Waiting::Key ? Expect::Colon : Expect::AfterValue, pos);
}

// The walk, from where `state` says, at `pos`. Each label is a place in the grammar; the byte
// at each token's start decides where to go next. Where it cannot come there, it may be whitespace
// to skip; or else, or where the bytes run out, Unexpected() says what it is: a fault, or a
// wait for more bytes.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::Walk(Expect state, std::size_t pos) -> Status {
  const unsigned char* const bytes = Bytes;
  std::size_t depth = Depth;
  bool inObject = InObject;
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
      goto colon;
    case Expect::AfterValue:
      goto afterValue;
  }
value:
  state = Expect::Value;
valueAt:  // in the order values mostly come in
  if (const ValueKind kind = ValueKinds[bytes[pos]]; kind == ValueKind::String) {
    step = OnString(depth, Waiting::String, pos);
  } else if (kind == ValueKind::Number) {
    NumberScanner number;
    step = OnNumber(depth, number, pos, pos);
  } else if (kind == ValueKind::Container) {
    if (depth == MaxDepth) {
      step = Fail(SyntaxFault(bytes, Length, pos, "exceeded max depth"));
      goto stop;
    }
    inObject = bytes[pos++] == '{';
    Tokens.Open(depth, inObject);
    Objects[depth++] = inObject;
    if (inObject) goto keyOrEnd;
    goto elementOrEnd;
  } else if (kind == ValueKind::Literal) {
    step = OnLiteral(depth, pos);
  } else {
    goto unexpected;
  }
  if (step != Step::On) goto stop;
afterValue:
  if (depth == ListDepth) return Status::Done;
  state = Expect::AfterValue;
  if (bytes[pos] == ',') {
    pos = SkipSpaces(pos + 1);  // one element or member to a line, as exports often come
    if (inObject) goto key;
    goto value;
  }
  if (bytes[pos] != (inObject ? '}' : ']')) goto unexpected;
close:
  ++pos;
  --depth;
  inObject = depth != ListDepth && Objects[depth - 1];
  goto afterValue;
elementOrEnd:
  state = Expect::ElementOrEnd;
  if (bytes[pos] == ']') goto close;
  goto valueAt;
keyOrEnd:
  state = Expect::KeyOrEnd;
  if (bytes[pos] == '}') goto close;
  goto keyAt;
key:
  state = Expect::Key;
keyAt:
  if (bytes[pos] != '"') goto unexpected;
  if (const std::size_t known = Tokens.KnownKey(depth, bytes + pos + 1)) {
    pos += known + 2;  // the key and its quotes
    goto colon;
  }
  step = OnString(depth, Waiting::Key, pos);
  if (step != Step::On) goto stop;
colon:
  state = Expect::Colon;
  if (bytes[pos] != ':') goto unexpected;
  pos = SkipSpaces(pos + 1);  // "key": value, as exports are often written
  goto value;
unexpected:
  if (IsSpace(bytes[pos])) {  // whitespace before the token, where none was skipped already
    pos = SkipSpaces(pos);
    goto resume;
  }
  step = Unexpected(state, pos, depth, inObject);
stop:
  Depth = depth;
  InObject = inObject;
  return Leave(step);
}

// bytes[pos] cannot come where `state` says, or the bytes at hand have run out (pos is their
// end): a fault, or a wait for more bytes.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::Unexpected(Expect state, std::size_t pos, std::size_t depth,
                                     bool inObject) -> Step {
  if (pos < Length) return Fail(SyntaxFault(Bytes, Length, pos, ExpectedContext(state, inObject)));
  if (AtEnd) {
    const bool blank = state == Expect::Value && depth == ListDepth;
    return Fail(blank ? "EOF" : std::string(UnexpectedEof));
  }
  State = state;
  Walked = pos;
  return Step::Wait;
}

// A string or key whose opening quote is at `pos`.
template <TokenSink Sink>
[[gnu::always_inline]] inline auto SyntaxChecker<Sink>::OnString(std::size_t depth, Waiting kind,
                                                                 std::size_t& pos) -> Step {
  const std::size_t begin = pos + 1;
  const std::size_t stop = StringStop(begin);
  if (Bytes[stop] != '"') {
    pos = stop;
    return FinishString(depth, kind, begin, pos);
  }
  pos = stop + 1;
  if (kind == Waiting::Key) {
    Tokens.Key(depth, BytesOf(begin, stop));
  } else {
    Tokens.String(depth, BytesOf(begin, stop));
  }
  return Step::On;
}

// A string from `begin` whose scan goes on at `pos`, where an escape, a fault, or the end of the
// bytes at hand stopped it.
template <TokenSink Sink>
auto SyntaxChecker<Sink>::FinishString(std::size_t depth, Waiting kind, std::size_t begin,
                                       std::size_t& pos) -> Step {
  for (std::size_t stop = StringStop(pos);;) {
    if (Bytes[stop] == '"') {
      const std::string_view bytes = Token.Lost ? std::string_view() : BytesOf(begin, stop);
      Token.Kind = Waiting::Nothing;
      Token.Lost = false;
      pos = stop + 1;
      if (kind == Waiting::Key) {
        Tokens.Key(depth, bytes);
      } else {
        Tokens.String(depth, bytes);
      }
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
      return Suspend(Waiting::Number, begin, pos, depth);
    }
    if (!number.Whole()) return Fail(std::string(UnexpectedEof));
  }
  // Whole, and ended by the byte at `pos`, or by the end of the stream; what follows it is the
  // walk's to judge.
  const std::string_view text = Token.Lost ? std::string_view() : BytesOf(begin, pos);
  Token.Kind = Waiting::Nothing;
  Token.Lost = false;
  Tokens.Number(depth, NumberToken{text, number.Value()});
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
    return Suspend(Waiting::Literal, pos, end, depth);
  }
  Token.Kind = Waiting::Nothing;
  Tokens.Literal(depth, Bytes[pos]);
  pos = end;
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
  std::size_t KnownKey(std::size_t, const unsigned char*) { return 0; }
  void Open(std::size_t, bool) {}
  void Key(std::size_t, std::string_view) {}
  void String(std::size_t, std::string_view) {}
  void Number(std::size_t, const NumberToken&) {}
  void Literal(std::size_t, unsigned char) {}
};

}  // namespace input
