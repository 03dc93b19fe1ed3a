// The fast scan of an export held whole in memory (a regular file read to its end): 64 bytes at
// a time, a token at a time. It checks the syntax without words for its faults: at the first
// doubt it hands over to the resumable scanner, which finds the first fault and words it.
#pragma once

#include <cstddef>

#include "input/map.h"
#include "input/scan.h"

namespace input {

// Zero bytes the fast scan needs after the data.
constexpr std::size_t HeldPadding = 128;

// Whether the first value of bytes[0, length) is sound, or else the point from which the
// resumable scanner finds its first syntax fault (or the end of the data) and words it. The
// point may also lie before something sound that this scan does not judge alone.
struct SyntaxCheck {
  bool Sound = false;
  ScanPoint HandOver;
};
SyntaxCheck CheckHeldSyntax(const unsigned char* bytes, std::size_t length);

// Hands the values of the first value of `bytes` (followed by HeldPadding zero bytes), whose
// syntax is sound, to `mapper` in document order, stopping at its first kind fault.
void MapHeldValue(const unsigned char* bytes, Mapper& mapper);

}  // namespace input
