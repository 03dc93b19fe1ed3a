// Writing the entry list as semicolon-separated records.
#pragma once

#include <string_view>

#include "bulk.h"
#include "input/json.h"
#include "output/timestamp.h"
#include "result.h"

namespace output {

// Where records go: the output file, or a test's buffer.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Hands over `bytes` in one write request.
  [[nodiscard]] virtual Outcome Write(std::string_view bytes) = 0;
};

// Writes the entries of one list as records. All the memory writing needs (a record buffer
// for the longest record, from `allocate`, and the renderer's caches) is taken when the writer
// is made, so that running out of it shows before the output file is created or truncated. The
// list must not change in between.
class RecordWriter {
 public:
  RecordWriter(input::Entries& entries, OffsetLookup offsetAt,
               BlockAllocator allocate = AllocateBlock);

  // Writes one record per entry, in order, each in its own write: the timestamp as a local
  // date-time, Ip, Name and Port joined by ';', records separated by '\n' with none after the
  // last. An empty Name becomes "null" in the list. Stops at the first failed write.
  [[nodiscard]] Outcome WriteTo(ByteSink& sink);

 private:
  input::Entries& Entries;
  TimestampRenderer Renderer;
  Block Record;
};

}  // namespace output
