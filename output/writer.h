// Writing the entry list as semicolon-separated records.
#pragma once

#include <string_view>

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

// Writes one record per entry, in order, each in its own write: the timestamp as a local
// date-time, Ip, Name and Port joined by ';', records separated by '\n' with none after the
// last. An empty Name becomes "null" in the list. Stops at the first failed write.
[[nodiscard]] Outcome WriteRecords(ByteSink& sink, input::Entries& entries,
                                   const OffsetLookup& offsetAt);

}  // namespace output
