// Reading an export: a regular file whole, then checked and mapped by the fast scan; a stream
// of unknown length (a pipe) by the resumable scanner as its bytes arrive.
#include "input/reader.h"

#include <algorithm>
#include <cstring>

#include "input/held_scan.h"
#include "input/map.h"
#include "input/scan.h"

namespace input {
namespace {

constexpr std::size_t FirstCapacity = 64 * 1024;
constexpr std::size_t Padding = std::max(HeldPadding, StreamScanner::Padding);

// The bytes read so far, followed by zero padding.
class Held {
 public:
  Held(BlockAllocator allocate, std::size_t capacity) : Allocate(allocate) { Grow(capacity); }

  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(Storage.data());
  }
  std::size_t Length() const { return Filled; }
  bool AtEnd() const { return Ended; }
  Block Release() { return std::move(Storage); }

  // Reads once more, growing the room when it is full; after the bytes moved, `mapper` (if
  // any) has its texts follow them.
  Outcome Fill(ByteSource& source, Mapper* mapper) {
    if (Filled == Capacity) {
      Block old = std::move(Storage);
      Grow(Capacity * 2);
      std::memcpy(Storage.data(), old.data(), Filled);
      if (mapper != nullptr) mapper->Relocate(old.data(), Filled, Storage.data());
    }
    Result<std::size_t> got = source.Read(Storage.data() + Filled, Capacity - Filled);
    if (!got.Ok()) return Failure{got.FailureText()};
    if (got.Value() == 0) Ended = true;
    Filled += got.Value();
    std::memset(Storage.data() + Filled, 0, Padding);
    return std::nullopt;
  }

 private:
  void Grow(std::size_t capacity) {
    Storage = Allocate(capacity + Padding);
    Capacity = capacity;
    std::memset(Storage.data() + Filled, 0, Padding);
  }

  BlockAllocator Allocate;
  Block Storage;
  std::size_t Capacity = 0;
  std::size_t Filled = 0;
  bool Ended = false;
};

// A regular file: read to its end, checked, then mapped.
Result<Entries> ReadWhole(ByteSource& source, BlockAllocator allocate, std::size_t size) {
  // One byte more than expected, so that the read after the last byte sees the end.
  Held held(allocate, size + 1);
  while (!held.AtEnd()) {
    if (auto failure = held.Fill(source, nullptr)) return std::move(*failure);
  }
  const SyntaxCheck check = CheckHeldSyntax(held.Bytes(), held.Length());
  if (!check.Sound) {
    StreamScanner scanner(nullptr, check.HandOver);
    if (scanner.Scan(held.Bytes(), held.Length(), true) != StreamScanner::Status::Done) {
      return Failure{scanner.FaultText()};
    }
  }
  Mapper mapper(allocate);
  MapHeldValue(held.Bytes(), mapper);
  mapper.Hold(held.Release());
  return mapper.Finish();
}

// A stream: scanned and mapped as its bytes arrive, read no further than the value needs.
Result<Entries> ReadStream(ByteSource& source, BlockAllocator allocate) {
  Held held(allocate, FirstCapacity);
  Mapper mapper(allocate);
  StreamScanner scanner(&mapper, {});
  for (;;) {
    const StreamScanner::Status status = scanner.Scan(held.Bytes(), held.Length(), held.AtEnd());
    if (status == StreamScanner::Status::Fault) return Failure{scanner.FaultText()};
    if (status == StreamScanner::Status::Done) break;
    if (auto failure = held.Fill(source, &mapper)) return std::move(*failure);
  }
  mapper.Hold(held.Release());
  return mapper.Finish();
}

}  // namespace

Result<Entries> ReadEntries(ByteSource& source, BlockAllocator allocate) {
  const std::uint64_t hint = source.SizeHint();
  if (hint > 0 && hint < (std::uint64_t{1} << 62)) {
    return ReadWhole(source, allocate, static_cast<std::size_t>(hint));
  }
  return ReadStream(source, allocate);
}

}  // namespace input
