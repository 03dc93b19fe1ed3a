// The checker: judges an export's first value as its bytes arrive, 64 bytes at a time, and
// hands each sound token that can mean something to the mapper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "input/map.h"
#include "input/syntax.h"

namespace input {

// What the blocks so far leave for the next one to know.
struct BlockCarries {
  std::uint64_t Escape = 0;  // its first byte is escaped
  std::uint64_t String = 0;  // all ones when it begins inside a string
  std::uint64_t Run = 0;     // it begins inside a run of bytes other than operators and spaces
};

// Checks the syntax of the first value in a stream whose bytes arrive in pieces, from the
// value's first byte on, and maps it as it goes. Each call goes on where the last one
// stopped: the last block, where it was not yet whole, is classified again, and a token whose
// end lies beyond the bytes at hand waits for more. It never looks past the value's last
// byte, and asks for more only when the bytes at hand cannot decide.
class SyntaxChecker {
 public:
  enum class Status { Done, NeedMore, Fault };

  // Zero bytes the checker needs after the data.
  static constexpr std::size_t Padding = 128;

  explicit SyntaxChecker(Mapper& map) : Map(map) {}

  // Checks on in bytes[0, length), which begins with the value's first byte (or with the
  // bytes kept from the last call) and is followed by Padding zero bytes; `atEnd` when no
  // more bytes will come. Done when the value is whole; NeedMore when more bytes are needed;
  // Fault with FaultText() at the first syntax fault, or "unexpected EOF".
  Status Check(const unsigned char* bytes, std::size_t length, bool atEnd);
  const std::string& FaultText() const { return Text; }

  // The first byte the next call needs again, and the bytes moving `shift` places to the
  // front (a multiple of 64, at most KeepFrom()) before it.
  std::size_t KeepFrom() const { return BlockBase; }
  void Rebase(std::size_t shift);

 private:
  // The open arrays and objects, one bit each: set for an object.
  class Nesting {
   public:
    std::size_t Depth() const { return Count; }
    bool Full() const { return Count == MaxDepth; }
    bool InObject() const {
      return Count > 0 && (Words[(Count - 1) / 64] >> ((Count - 1) % 64) & 1) != 0;
    }
    void Push(bool isObject) {
      const std::uint64_t bit = std::uint64_t{1} << (Count % 64);
      Words[Count / 64] = isObject ? Words[Count / 64] | bit : Words[Count / 64] & ~bit;
      ++Count;
    }
    void Pop() { --Count; }

   private:
    std::array<std::uint64_t, MaxDepth / 64 + 1> Words{};
    std::size_t Count = 0;
  };

  Status Walk(const unsigned char* bytes, std::size_t length, bool atEnd);
  Status GoOnWithNumber(const unsigned char* bytes, std::size_t length, bool atEnd);
  Status Fault(std::string text);
  Status Describe(const unsigned char* bytes, std::size_t length, std::size_t pos, Expect state);

  Mapper& Map;
  BlockCarries Carry;         // as of BlockBase
  std::size_t BlockBase = 0;  // the first block not yet done
  std::size_t Next = 0;       // the tokens before this are done
  Expect State = Expect::Value;
  Nesting Open;
  bool InTopString = false;  // the value is a string, which ends at its closing quote
  // A number whose end lay beyond the bytes at hand.
  bool InNumber = false;
  std::size_t NumberPos = 0;
  std::size_t NumberScan = 0;  // where its scan stands
  NumberPart NumberAt = NumberPart::Start;
  std::string Text;
};

}  // namespace input
