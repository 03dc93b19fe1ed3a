// Reading an export: its bytes are checked as they arrive (input/check.h), then the value, once
// whole and sound, is mapped onto the entries (input/map.h).
#include "input/reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "input/bytes.h"
#include "input/check.h"
#include "input/map.h"

namespace input {
namespace {

// Room for a stream of unknown length, to begin with; it doubles when full.
constexpr std::size_t FirstCapacity = std::size_t{64} << 10;
// Each read asks for at most this much, so that the bytes are checked while the cache still
// holds them and little is read past the value's end.
constexpr std::size_t MostPerRead = std::size_t{4} << 20;
constexpr std::size_t Padding = SyntaxChecker::Padding;

// The bytes read, from the value's first byte on, followed by zero padding.
class Held {
 public:
  Held(BlockAllocator allocate, std::uint64_t sizeHint) : Allocate(allocate) {
    // Room for a whole regular file, where the allocator has that much: it is likely all one
    // value. A byte more than its size, so that a file read to its end sees the end.
    if (sizeHint > 0 && sizeHint < (std::uint64_t{1} << 48)) {
      try {
        Storage = Allocate(static_cast<std::size_t>(sizeHint) + 1 + Padding);
        Capacity = static_cast<std::size_t>(sizeHint) + 1;
      } catch (const std::bad_alloc&) {
        // Larger than the memory at hand (a sparse file, say): grown as the value needs.
      }
    }
    if (Capacity == 0) Grow(FirstCapacity);
    std::memset(Storage.data(), 0, Padding);
  }

  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(Storage.data());
  }
  std::size_t Length() const { return Filled; }
  bool AtEnd() const { return Ended; }
  Block Release() { return std::move(Storage); }

  // Reads once more, growing the room when it is full. Whitespace before the value is not kept.
  Outcome Fill(ByteSource& source) {
    if (Filled == Capacity) Grow(2 * Capacity);
    char* const start = Storage.data() + Filled;
    Result<std::size_t> got = source.Read(start, std::min(Capacity - Filled, MostPerRead));
    if (!got.Ok()) return Failure{got.FailureText()};
    std::size_t count = got.Value();
    if (count == 0) Ended = true;
    if (Filled == 0) {
      std::size_t space = 0;
      while (space < count && IsSpace(static_cast<unsigned char>(start[space]))) ++space;
      count -= space;
      std::memmove(start, start + space, count);
    }
    Filled += count;
    std::memset(Storage.data() + Filled, 0, Padding);
    return std::nullopt;
  }

 private:
  void Grow(std::size_t capacity) {
    Block old = std::move(Storage);
    Storage = Allocate(capacity + Padding);
    Capacity = capacity;
    if (Filled > 0) std::memcpy(Storage.data(), old.data(), Filled);
  }

  BlockAllocator Allocate;
  Block Storage;
  std::size_t Capacity = 0;
  std::size_t Filled = 0;
  bool Ended = false;
};

}  // namespace

Result<Entries> ReadEntries(ByteSource& source, BlockAllocator allocate) {
  Held held(allocate, source.SizeHint());
  SyntaxChecker checker;
  for (;;) {
    if (auto failure = held.Fill(source)) return std::move(*failure);
    if (held.Length() == 0) {  // nothing but whitespace so far
      if (held.AtEnd()) return Failure{"EOF"};
      continue;
    }
    const SyntaxChecker::Status status = checker.Check(held.Bytes(), held.Length(), held.AtEnd());
    if (status == SyntaxChecker::Status::Fault) return Failure{checker.FaultText()};
    if (status == SyntaxChecker::Status::Done) break;
  }
  Entries entries(allocate);
  if (auto failure = MapValue(held.Bytes(), entries)) return std::move(*failure);
  entries.Hold(held.Release());
  return entries;
}

}  // namespace input
