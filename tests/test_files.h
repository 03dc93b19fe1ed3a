// Files and shell words for the tests that run the built binary through a shell.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

// One word for the POSIX shell, in single quotes.
inline std::string Quote(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// A new directory of its own under the system's temporary one, named `prefix` and a random
// number; empty where none could be made.
inline std::filesystem::path MakeTempDirectory(std::string_view prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::string base = std::filesystem::temp_directory_path().string() + "/";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base + std::string(prefix) + std::to_string(random());
    if (std::filesystem::create_directory(candidate)) return candidate;
  }
  return {};
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
