// generate_export: writes a deterministic export of log entries for the benchmarks.
//
// Usage: generate_export ENTRIES OUTPUT.json [--fault-at-end]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bench/export_generator.h"

// Turns the arguments into an ExportShape and streams the generated pieces to the output file as
// they arrive, so the export is never held whole; it exits with 2 for bad arguments and 1 for a
// file failure.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: %s ENTRIES OUTPUT.json [--fault-at-end]\n", argv[0]);
    return 2;
  }
  bench::ExportShape shape;
  const std::string_view count = argv[1];
  if (std::from_chars(count.data(), count.data() + count.size(), shape.Entries).ec != std::errc{}) {
    std::fprintf(stderr, "not a count of entries: %s\n", argv[1]);
    return 2;
  }
  shape.FaultAtEnd = argc > 3 && std::strcmp(argv[3], "--fault-at-end") == 0;

  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  bool failed = false;
  bench::GenerateExport(shape, [&](std::string_view piece) {
    failed = failed || std::fwrite(piece.data(), 1, piece.size(), file) != piece.size();
  });
  // Closing comes first in the test, so the file is closed even after a failed write, and errors
  // in flushing buffered bytes count too.
  if (std::fclose(file) != 0 || failed) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
