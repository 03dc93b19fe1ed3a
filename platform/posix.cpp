// The platform layer on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/platform.h"

namespace platform {
namespace {

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// Each read or write asks for at most this much, below every system's single-call limit.
constexpr std::size_t MaxRequest = std::size_t{1} << 30;

// Writes all of `bytes`, in one request where the system takes it whole: interrupted calls are
// retried and short writes completed. False, with errno set, where a write fails.
bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), std::min(bytes.size(), MaxRequest));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;  // no progress and no error: retrying would spin for ever
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// `fd` itself, or where the file took one of the standard streams' numbers (a stream that the
// caller closed and that stays closed, as no null device could be opened in its place), a
// descriptor above them instead: diagnostics must never land in the file. -1, with errno set,
// where `fd` is -1 or no other descriptor can be had.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

}  // namespace

void Start() {
  // A closed standard stream would hand its number to the next file opened: each one closed is
  // opened on the null device first. Opening takes the lowest free number, so going up from 0
  // fills exactly the gaps. Where the null device cannot be opened, the stream stays closed and
  // the files opened later move above it.
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
      static_cast<void>(open("/dev/null", O_RDWR));
    }
  }
  // A failing standard error or output must not end the run: writes to a closed pipe fail
  // with EPIPE instead of raising SIGPIPE, and writes beyond the file-size limit fail with
  // EFBIG instead of raising SIGXFSZ, so that the failure is reported.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void WriteToStandardError(std::string_view line) {
  static_cast<void>(WriteAll(STDERR_FILENO, line));
}

Block AllocateBulk(std::size_t bytes) {
  // Whole pages, so that a block costs about what it holds. A block of 2 MiB or more is aligned
  // to 2 MiB and advised for transparent huge pages where the system has them: one page fault
  // then maps 2 MiB of it.
  static const auto Page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t Huge = std::size_t{2} << 20;
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) NoMemory();
  const std::size_t size = (std::max<std::size_t>(bytes, 1) + Page - 1) & ~(Page - 1);
  const std::size_t align = size >= Huge ? std::max(Huge, Page) : Page;
  void* mapped = mmap(nullptr, size + align - Page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) NoMemory();
  // Keep just the aligned part of the mapping.
  char* const start = static_cast<char*>(mapped);
  char* const aligned = reinterpret_cast<char*>(
      (reinterpret_cast<std::uintptr_t>(start) + align - 1) & ~std::uintptr_t{align - 1});
  if (aligned != start) munmap(start, static_cast<std::size_t>(aligned - start));
  const std::size_t after = align - Page - static_cast<std::size_t>(aligned - start);
  if (after > 0) munmap(aligned + size, after);
#ifdef MADV_HUGEPAGE
  if (size >= Huge) madvise(aligned, size, MADV_HUGEPAGE);
#endif
  return Block(aligned, size, [](char* data, std::size_t length) { munmap(data, length); });
}

void Exit(int status) { _exit(status); }

std::int64_t NowUnixSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

Result<File> File::OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  fd = AboveStandardStreams(fd);
  if (fd < 0) return Failure{"open " + path + ": " + std::strerror(errno)};
  return File(fd, path);
}

Result<File> File::CreateOrTruncate(const std::string& path) {
  int fd;
  do {
    // Write only: a FIFO then waits for its reader, as for any other writer.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  } while (fd < 0 && errno == EINTR);
  fd = AboveStandardStreams(fd);
  if (fd < 0) return Failure{"open " + path + ": " + std::strerror(errno)};
  return File(fd, path);
}

File::File(File&& other) noexcept : Handle(other.Handle), Path(std::move(other.Path)) {
  other.Handle = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (Handle >= 0) close(Descriptor(Handle));
    Handle = other.Handle;
    Path = std::move(other.Path);
    other.Handle = -1;
  }
  return *this;
}

File::~File() {
  if (Handle >= 0) close(Descriptor(Handle));
}

Failure File::Fault(const char* operation) const {
  return Failure{std::string(operation) + " " + Path + ": " + std::strerror(errno)};
}

Result<std::size_t> File::Read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = read(Descriptor(Handle), buffer, std::min(capacity, MaxRequest));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Fault("read");
  }
}

Outcome File::Write(std::string_view bytes) {
  // Whatever the first request leaves, an interrupted call included, goes on in a call of its
  // own, so that the usual case saves few registers: one request the system takes whole.
  struct Rest {
    [[gnu::noinline]] static Outcome Write(const File& file, std::string_view rest,
                                           ssize_t written) {
      if (written == 0) errno = EIO;  // no progress and no error: retrying would spin for ever
      if (written == 0 || (written < 0 && errno != EINTR)) return file.Fault("write");
      if (written > 0) rest.remove_prefix(static_cast<std::size_t>(written));
      if (!WriteAll(Descriptor(file.Handle), rest)) return file.Fault("write");
      return std::nullopt;
    }
  };
  if (bytes.empty()) return std::nullopt;
  const ssize_t written =
      write(Descriptor(Handle), bytes.data(), std::min(bytes.size(), MaxRequest));
  if (written == static_cast<ssize_t>(bytes.size())) return std::nullopt;
  return Rest::Write(*this, bytes, written);
}

Outcome File::Close() {
  const int fd = Descriptor(Handle);
  Handle = -1;
  // Not retried on EINTR: the descriptor is released either way.
  if (close(fd) != 0 && errno != EINTR) return Fault("close");
  return std::nullopt;
}

}  // namespace platform
