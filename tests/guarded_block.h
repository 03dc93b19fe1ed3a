// Blocks followed by bytes of a known value, which must still hold it when the block is given
// back: a write past a block's end shows in every build, not only under the sanitizers.
#pragma once

#include <cstddef>
#include <cstring>

#include "bulk.h"

struct Guarded {
  static constexpr std::size_t GuardBytes = std::size_t{64} << 10;  // more than the tests overrun
  static inline std::size_t Overruns = 0;
  static Block Allocate(std::size_t bytes) {
    char* const data = new char[bytes + GuardBytes];
    std::memset(data + bytes, 0x5A, GuardBytes);
    return Block(data, bytes, [](char* block, std::size_t size) {
      for (std::size_t i = 0; i < GuardBytes; ++i) Overruns += block[size + i] != 0x5A;
      delete[] block;
    });
  }
};
