// Microbenchmarks of the reader and of the record rendering, on generated exports in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "bench/export_generator.h"
#include "input/reader.h"
#include "output/timestamp.h"
#include "output/writer.h"
#include "platform/platform.h"

namespace {

// Times three things on one generated export: reading it into entries, rendering single
// timestamps, and writing all records. Input comes from memory and output is only counted, so no
// disk or pipe enters the figures. Exports and timestamps are built once and shared between
// benchmarks, while sources, sinks and writers are made afresh in each iteration. The offset
// lookup is a parameter, so a constant offset can be compared with the platform's zone.
constexpr std::uint64_t ExportEntries = 200'000;

const std::string& Export(bool faultAtEnd) {
  // The first call builds both exports, whichever is asked for. They share the default seed and
  // differ only in the last byte; ReadEntries fetches its export before the timed loop.
  static const std::string realistic = bench::GenerateExport({ExportEntries, false});
  static const std::string faulty = bench::GenerateExport({ExportEntries, true});
  return faultAtEnd ? faulty : realistic;
}

// A pipe hands out at most this much at a time (Linux's default pipe buffer).
constexpr std::size_t PipeBytes = std::size_t{64} << 10;

// An export already in memory, handed out as a regular file would be (as much as asked for), or
// as a pipe (at most PipeBytes at a time).
class MemorySource : public input::ByteSource {
 public:
  MemorySource(std::string_view bytes, bool asPipe) : Bytes(bytes), AsPipe(asPipe) {}
  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    // With 100000 bytes left and room for more, a pipe gives 65536 and then 34464, a file all at
    // once. Without a pipe the third term repeats capacity and limits nothing. At the end the size
    // is 0.
    const std::size_t size =
        std::min({capacity, Bytes.size() - Offset, AsPipe ? PipeBytes : capacity});
    std::memcpy(buffer, Bytes.data() + Offset, size);
    Offset += size;
    return size;
  }

 private:
  std::string_view Bytes;
  bool AsPipe;
  std::size_t Offset = 0;
};

class NullSink : public output::ByteSink {
 public:
  Outcome Write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    Bytes += bytes.size();
    return std::nullopt;
  }
  std::size_t Bytes = 0;
};

// One hour east of UTC, with a span over every 64-bit second, so a caller that keeps the span need
// not ask again.
calendar::OffsetSpan FixedOffset(std::int64_t) {
  return {3600, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
}

// The platform's zone, as the converter asks it.
calendar::OffsetSpan LocalOffset(std::int64_t unixSeconds) {
  static const platform::LocalZone zone;
  return zone.At(unixSeconds);
}

void ReadEntries(benchmark::State& state, bool faultAtEnd, bool asPipe) {
  const std::string& bytes = Export(faultAtEnd);
  for (auto _ : state) {
    // Offset only moves forward, so a source serves one pass and each iteration needs a new one.
    MemorySource source(bytes, asPipe);
    auto entries = input::ReadEntries(source, platform::AllocateBulk);
    if (entries.Ok() == faultAtEnd) state.SkipWithError("unexpected result of ReadEntries");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["entries"] = static_cast<double>(ExportEntries);
}

// Timestamps spread over 1.6e9-1.8e9 s, as the exports have them.
const std::array<float, 4096>& Timestamps() {
  static const std::array<float, 4096> values = [] {
    std::array<float, 4096> spread{};
    std::uint64_t x = 12345;
    for (float& value : spread) {
      // The multiplication wraps modulo 2^64. The shift below takes the high bits, since the low
      // bits of such a generator repeat after short periods.
      x = x * 6364136223846793005u + 1442695040888963407u;
      value = 1.6e9f + static_cast<float>((x >> 33) % 200'000'000);
    }
    return spread;
  }();
  return values;
}

void RenderTimestamp(benchmark::State& state, const output::OffsetLookup& offsetAt) {
  const auto& timestamps = Timestamps();
  output::TimestampRenderer renderer(offsetAt);
  char text[output::MaxTimestampBytes];
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index, 4096 becoming 0 again; it works because the array's size is a
    // power of two, and must change along with it.
    benchmark::DoNotOptimize(renderer.Render(timestamps[i++ & 4095], text));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void WriteRecords(benchmark::State& state, const output::OffsetLookup& offsetAt) {
  MemorySource source(Export(false), false);
  auto entries = input::ReadEntries(source);
  if (!entries.Ok()) {
    state.SkipWithError(entries.FailureText().c_str());
    return;
  }
  // Summed over all iterations, so it is passed on below without multiplying by their number.
  std::size_t bytes = 0;
  for (auto _ : state) {
    NullSink sink;
    output::RecordWriter writer(entries.Value(), offsetAt);
    if (writer.WriteTo(sink)) state.SkipWithError("write failed");
    bytes += sink.Bytes;
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(entries.Value().Items.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The two flags are faultAtEnd and asPipe, in that order.
BENCHMARK_CAPTURE(ReadEntries, realistic, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadEntries, fault_at_last_byte, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadEntries, realistic_as_a_pipe, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadEntries, fault_at_last_byte_as_a_pipe, true, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderTimestamp, fixed_offset, output::OffsetLookup(FixedOffset));
BENCHMARK_CAPTURE(RenderTimestamp, local_offset, output::OffsetLookup(LocalOffset));
BENCHMARK_CAPTURE(WriteRecords, fixed_offset, output::OffsetLookup(FixedOffset))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteRecords, local_offset, output::OffsetLookup(LocalOffset))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
