// Reading an export: its bytes pass through one window, checked and mapped as they arrive
// (input/check.h), so that only the records and their texts stay.
#include "input/reader.h"

#include <algorithm>
#include <cstring>

#include "input/check.h"
#include "input/map.h"

namespace input {
namespace {

// The window's room to begin with, and the most a read asks for: reads that fill the room they
// are given (a file's, not a pipe's) double it up to that, so that the bytes are checked while
// the cache still holds them and little is read past the value's end.
constexpr std::size_t FirstBytes = std::size_t{64} << 10;
constexpr std::size_t MostBytes = std::size_t{1} << 20;
constexpr std::size_t Padding = SyntaxChecker<Mapper>::Padding;
static_assert(Padding >= DecodeSlack);

// The bytes of the value that the checker still needs, for itself or for the token it will hand
// the mapper, followed by zero padding.
// It grows to MostBytes while reads fill it, and beyond that only where one token needs more.
class Window {
 public:
  explicit Window(BlockAllocator allocate) : Allocate(allocate) { Grow(FirstBytes); }

  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(Storage.data());
  }
  std::size_t Length() const { return Filled; }
  bool AtEnd() const { return Ended; }

  // Reads once more, growing the room when it is full, and puts the padding after the bytes.
  Outcome Fill(ByteSource& source) {
    if (Filled == Capacity || (Filling && Capacity < MostBytes)) Grow(2 * Capacity);
    char* const start = Storage.data() + Filled;
    const std::size_t room = std::min(Capacity - Filled, MostBytes);
    Result<std::size_t> got = source.Read(start, room);
    if (!got.Ok()) return Failure{got.FailureText()};
    const std::size_t count = got.Value();
    Ended = count == 0;
    Filling = count == room;
    Filled += count;
    std::memset(Storage.data() + Filled, 0, Padding);
    return std::nullopt;
  }

  // Drops the first `count` bytes.
  void Drop(std::size_t count) {
    Filled -= count;
    std::memmove(Storage.data(), Storage.data() + count, Filled);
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
  bool Filling = false;  // the last read filled the room it was given
  bool Ended = false;
};

}  // namespace

Result<Entries> ReadEntries(ByteSource& source, BlockAllocator allocate,
                            TextBlockSizes textBlocks) {
  Window window(allocate);
  Mapper mapper(allocate, textBlocks);
  SyntaxChecker<Mapper> checker(mapper);
  for (;;) {
    if (auto failure = window.Fill(source)) return std::move(*failure);
    const auto status = checker.Check(window.Bytes(), window.Length(), window.AtEnd());
    if (status == SyntaxChecker<Mapper>::Status::Fault) return Failure{checker.FaultText()};
    if (status == SyntaxChecker<Mapper>::Status::Done) break;
    // What the checker needs no more makes room.
    const std::size_t drop = checker.KeepFrom();
    if (drop > 0) {
      window.Drop(drop);
      checker.Rebase(drop);
    }
  }
  return mapper.Finish();
}

}  // namespace input
