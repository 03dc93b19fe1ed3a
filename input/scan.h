// The resumable scanner: what the bytes of an export are (structure, strings, numbers,
// literals) and the exact text of the first syntax fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/map.h"
#include "input/reader.h"

namespace input {

// What the scan expects next, between tokens.
enum class Expect : std::uint8_t {
  Value,             // at the top, after ':' and after ',' in an array
  ElementOrEnd,      // after '['
  KeyOrEnd,          // after '{'
  Key,               // after ',' in an object
  Colon,             // after a key
  CommaOrObjectEnd,  // after a member's value
  CommaOrArrayEnd,   // after an element
};

// Where a scan stands between two tokens: enough to go on from there.
struct ScanPoint {
  std::size_t Pos = 0;  // the next byte to scan
  Expect State = Expect::Value;
  std::vector<bool> Objects;  // the open containers, outermost first: true for an object
  bool StartedValue = false;  // whether the first value has begun
};

// Scans bytes as they arrive, in pieces: it stops where the data ends and resumes when more
// has arrived, without looking past the end of the first value. Each value goes to the
// mapper, if there is one, as soon as it is complete.
class StreamScanner {
 public:
  enum class Status { Done, NeedMore, Fault };

  StreamScanner(Mapper* mapper, ScanPoint from) : Map(mapper), Point(std::move(from)) {}

  // Scans on in bytes[0, length), followed by zero padding (Padding bytes at least); atEnd
  // when no more will come. Done when the first value is complete; NeedMore when the data ran
  // out before; Fault with FaultText() at the first syntax fault or at the end of the data.
  Status Scan(const unsigned char* bytes, std::size_t length, bool atEnd);
  const std::string& FaultText() const { return Text; }

  // Zero bytes the scan needs after the data.
  static constexpr std::size_t Padding = 16;

 private:
  // A token that began but whose end has not been seen yet.
  enum class Pending : std::uint8_t { None, String, Number, Literal };
  // The part of a number the scan is in, for resuming it.
  enum class NumberPart : std::uint8_t {
    Minus,         // after '-'
    Zero,          // after a leading 0
    Integer,       // in the digits before any point
    Point,         // after '.'
    Fraction,      // in the digits after the point
    ExponentMark,  // after 'e' or 'E'
    ExponentSign,  // after the exponent's sign
    Exponent,      // in the exponent's digits
  };

  Status SyntaxFault(std::size_t at, const char* context);
  Status BeginValue(unsigned char c);
  void BeginToken(Pending token);
  bool Close();
  bool AfterValue();
  Status ResumeToken();
  Status ScanString();
  Status ScanNumber();
  Status ScanLiteral();
  Status FinishNumber();

  Mapper* Map;
  ScanPoint Point;
  const unsigned char* Bytes = nullptr;
  std::size_t Length = 0;
  bool AtEnd = false;

  Pending Token = Pending::None;
  std::size_t TokenStart = 0;
  NumberPart Part = NumberPart::Minus;
  bool StringHasEscape = false;
  bool StringIsAscii = true;  // no byte from 0x80 up so far
  bool IsKey = false;
  std::string Text;
};

}  // namespace input
