// Reading a JSON export into the list of entries.
#pragma once

#include <cstddef>

#include "bulk.h"
#include "input/json.h"
#include "result.h"

namespace input {

// Where an export's bytes come from: a file, a pipe, or a test's buffer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end of the stream.
  virtual Result<std::size_t> Read(char* buffer, std::size_t capacity) = 0;
};

// Reads the first JSON value of `source` and maps it onto entries: an array (or null) of
// objects (or nulls) whose members set Ip, Name, Port and Timestamp. The source is read in
// pieces, each checked as it arrives, and no further than the value's last byte needs, so
// what follows the value never changes the result. Fails with one line: "EOF", UnexpectedEof,
// "invalid character ...", the first "json: cannot unmarshal ..." in document order when the
// syntax is sound, or the source's read failure. Large blocks (the bytes read, the records,
// the texts) come from `allocate`, those for texts in `textBlocks`' sizes.
Result<Entries> ReadEntries(ByteSource& source, BlockAllocator allocate = AllocateBlock,
                            TextBlockSizes textBlocks = {});

}  // namespace input
