// Spans of seconds over which one zone offset holds, for the platforms' local zones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "calendar.h"

namespace platform {

// The span of seconds around `unixSeconds` that lies more than `margin` seconds away from
// every instant in the sorted range [changes, changesEnd), within [regionFirst, regionLast]:
// where a zone's offset can only change near those instants, one offset holds for it. Just
// the instant itself where it lies within a margin of one.
inline calendar::OffsetSpan QuietSpan(std::optional<std::int32_t> offset, std::int64_t unixSeconds,
                                      const std::int64_t* changes, const std::int64_t* changesEnd,
                                      std::int64_t margin, std::int64_t regionFirst,
                                      std::int64_t regionLast) {
  constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
  const std::int64_t* next = std::upper_bound(changes, changesEnd, unixSeconds);
  std::int64_t first = regionFirst;
  std::int64_t last = regionLast;
  if (next != changes) {
    const std::int64_t before = next[-1];
    first = std::max(first, before > Highest - margin ? Highest : before + margin);
  }
  if (next != changesEnd) last = std::min(last, *next < Lowest + margin ? Lowest : *next - margin);
  if (first > unixSeconds || last < unixSeconds) return {offset, unixSeconds, unixSeconds};
  return {offset, first, last};
}

}  // namespace platform
