// An in-memory byte source for reader tests, handing its bytes out in pieces of at most a given
// size: as much as asked for, as a regular file does, or a little at a time, as a pipe may.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "input/reader.h"

class MemorySource : public input::ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t pieceBytes = 1 << 20)
      : Bytes(std::move(bytes)), PieceBytes(pieceBytes) {}

  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, PieceBytes, Bytes.size() - Offset});
    std::memcpy(buffer, Bytes.data() + Offset, n);
    Offset += n;
    return n;
  }
  std::size_t Consumed() const { return Offset; }

 private:
  std::string Bytes;
  std::size_t PieceBytes;
  std::size_t Offset = 0;
};
