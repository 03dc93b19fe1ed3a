// Reading a JSON export into the list of entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/json.h"
#include "result.h"

namespace input {

// Where an export's bytes come from: a file, a pipe, or a test's buffer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end of the stream.
  virtual Result<std::size_t> Read(char* buffer, std::size_t capacity) = 0;
  // The bytes the stream is expected to hold (a regular file's size), or 0 if unknown.
  virtual std::uint64_t SizeHint() const { return 0; }
};

// Nesting deeper than this many arrays and objects is a syntax fault.
constexpr std::size_t MaxDepth = 10000;

// Reads the first JSON value of `source`, reading no further than its last byte needs, and
// maps it onto entries: an array of objects (or null) whose members set Ip, Name, Port and
// Timestamp. Fails with one line: "EOF", "unexpected EOF", "invalid character ...", the
// first "json: cannot unmarshal ..." in document order when the syntax is sound, or the
// source's read failure.
Result<Entries> ReadEntries(ByteSource& source);

}  // namespace input
