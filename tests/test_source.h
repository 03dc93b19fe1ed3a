// An in-memory byte source for reader tests, handing its bytes out in pieces of a given size.
// With its size known it stands for a regular file, which the reader reads whole and scans
// fast; without, for a pipe, scanned as its bytes arrive.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "input/reader.h"

class MemorySource : public input::ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t pieceBytes = 1 << 20, bool knownSize = false)
      : Bytes(std::move(bytes)), PieceBytes(pieceBytes), KnownSize(knownSize) {}

  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, PieceBytes, Bytes.size() - Offset});
    std::memcpy(buffer, Bytes.data() + Offset, n);
    Offset += n;
    return n;
  }
  std::uint64_t SizeHint() const override { return KnownSize ? Bytes.size() : 0; }
  std::size_t Consumed() const { return Offset; }

 private:
  std::string Bytes;
  std::size_t PieceBytes;
  bool KnownSize;
  std::size_t Offset = 0;
};
