// The checker: judges an export's first value as its bytes arrive, 64 bytes at a time, and
// hands each sound token to a sink.
#pragma once

#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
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
// with its text; but where a token ran on past the bytes at hand for longer than Wanted() asked
// for when it began, its bytes were let go, and it comes with none (a null view).
template <class Sink>
concept TokenSink = requires(Sink& sink, const Sink& asked, std::size_t depth, TokenKind kind,
                             std::string_view bytes, const NumberToken& number, bool isObject,
                             unsigned char first) {
  // Whether tokens at `depth` mean anything: the checker hands over no others.
  { asked.Wants(depth) } -> std::same_as<bool>;
  // How many bytes of a token of `kind` beginning at `depth` it will look at.
  { asked.Wanted(depth, kind) } -> std::same_as<std::size_t>;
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
};

// Checks the syntax of the first value in a stream whose bytes arrive in pieces, from the
// value's first byte on, and hands its sound tokens to the sink as it goes. Each call goes on
// where the last one stopped: the last block, where it was not yet whole, is classified again,
// and a token whose end lies beyond the bytes at hand waits for more. It never looks past the
// value's last byte, and asks for more only when the bytes at hand cannot decide.
template <TokenSink Sink>
class SyntaxChecker {
 public:
  enum class Status { Done, NeedMore, Fault };

  // Zero bytes the checker needs after the data.
  static constexpr std::size_t Padding = 128;

  explicit SyntaxChecker(Sink& sink) : Tokens(sink) {}

  // Checks on in bytes[0, length), which begins with the value's first byte (or with the
  // bytes kept from the last call) and is followed by Padding zero bytes; `atEnd` when no
  // more bytes will come. Done when the value is whole; NeedMore when more bytes are needed;
  // Fault with FaultText() at the first syntax fault, or "unexpected EOF".
  Status Check(const unsigned char* bytes, std::size_t length, bool atEnd);
  const std::string& FaultText() const { return Text; }

  // The first byte the next call needs again, and the bytes moving `shift` places to the
  // front (a multiple of 64, at most KeepFrom()) before it.
  std::size_t KeepFrom() const;
  void Rebase(std::size_t shift);

 private:
  // The bytes at hand.
  struct Data {
    const unsigned char* Bytes;
    std::size_t Length;
    bool AtEnd;  // no more will come
  };
  // Where the walk stands between tokens, and in the block it walks (whose closing quotes yet
  // to come end its strings); the walk keeps it in registers.
  struct Place {
    Expect State;
    std::size_t Depth;
    bool InObject;
    std::size_t Base = 0;
    std::uint64_t Closes = 0;
  };
  // What a token's step leads to: the next token; the end of the value; a fault; or more
  // bytes, for the token at Next.
  enum class Step : std::uint8_t { On, Done, Fault, Wait };

  // A string or number whose end lies beyond the bytes walked so far.
  struct Unfinished {
    TokenKind Kind = TokenKind::String;
    std::size_t Begin = 0;   // its first byte (a string's after its quote)
    std::size_t Wanted = 0;  // how many of its bytes the sink looks at
    bool Lost = false;       // its first bytes are gone
    NumberScanner Number;
  };

  // The walk, and its steps (each inlined into it, for a call per token would cost more than
  // most steps do).
  Status Walk(const Data& data);
  Step OnToken(Place& at, const Data& data, std::size_t pos);
  Step OnValue(Place& at, const Data& data, std::size_t pos);
  Step OnString(Place& at, const Data& data, TokenKind kind, std::size_t begin);
  Step OnLiteral(Place& at, const Data& data, std::size_t pos);
  Step NumberEnds(Place& at, const Data& data, const NumberScanner& number, std::size_t begin,
                  Scan scan, std::size_t end);
  // A number or literal ending at `end`, followed as `follower` says: `hand` gives it to the
  // sink where it wants it.
  template <class Hand>
  Step ValueEnds(Place& at, const Data& data, Scan follower, std::size_t end, Hand hand);
  Step StringEnds(Place& at, TokenKind kind, std::string_view bytes);
  Step Close(Place& at);
  // The bytes from `begin` to `end`.
  static std::string_view Cut(const Data& data, std::size_t begin, std::size_t end) {
    return {reinterpret_cast<const char*>(data.Bytes) + begin, end - begin};
  }
  void Await(TokenKind kind, std::size_t begin, std::size_t depth);
  void SkipIntoNumber(std::size_t length);
  Step Fault(std::string text);

  Sink& Tokens;
  BlockCarries Carry;                    // as of BlockBase
  std::size_t BlockBase = 0;             // the first block not yet done
  std::size_t Next = 0;                  // the tokens before this are done
  Place Where{Expect::Value, 0, false};  // as of the last wait
  std::bitset<MaxDepth> Objects;         // of the containers open, those that are objects
  bool Pending = false;                  // Token is unfinished
  Unfinished Token;
  std::string Text;
};

// A sink that keeps nothing and wants every token, so that the checker can be run alone.
struct IgnoreTokens {
  bool Wants(std::size_t) const { return true; }
  std::size_t Wanted(std::size_t, TokenKind) const { return 0; }
  void Open(std::size_t, bool) {}
  void Key(std::size_t, std::string_view) {}
  void String(std::size_t, std::string_view) {}
  void Number(std::size_t, const NumberToken&) {}
  void Literal(std::size_t, unsigned char) {}
};

}  // namespace input
