// Large blocks of memory for data written once from front to back: the held export, the entry
// list and decoded texts. The platform can hand them out in huge pages, so that the first
// touch of each costs one page fault per 2 MiB rather than per 4 KiB.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// A block of memory, given back by the function that handed it out.
class Block {
 public:
  using Release = void (*)(char* data, std::size_t bytes);

  Block() = default;
  Block(char* data, std::size_t bytes, Release release)
      : Data(data), Bytes(bytes), GiveBack(release) {}
  Block(Block&& other) noexcept
      : Data(std::exchange(other.Data, nullptr)),
        Bytes(std::exchange(other.Bytes, 0)),
        GiveBack(other.GiveBack) {}
  Block& operator=(Block&& other) noexcept {
    if (this != &other) {
      Free();
      Data = std::exchange(other.Data, nullptr);
      Bytes = std::exchange(other.Bytes, 0);
      GiveBack = other.GiveBack;
    }
    return *this;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { Free(); }

  char* data() const { return Data; }
  std::size_t size() const { return Bytes; }

 private:
  void Free() {
    if (Data != nullptr) GiveBack(Data, Bytes);
  }

  char* Data = nullptr;
  std::size_t Bytes = 0;
  Release GiveBack = nullptr;
};

// Hands out a block of at least `bytes` (its size() may be larger). Where memory runs out it
// does what operator new does: the new handler gets its say, and std::bad_alloc is thrown
// where there is none (or it returns).
using BlockAllocator = Block (*)(std::size_t bytes);

// Memory for a block cannot be had. Through the new handler, so that a program whose handler
// ends the run need not throw (throwing takes memory too).
[[noreturn]] inline void NoMemory() {
  if (const std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

// A block from the free store: what tests use, and platforms without anything better.
inline Block AllocateBlock(std::size_t bytes) {
  return Block(new char[bytes], bytes, [](char* data, std::size_t) { delete[] data; });
}
