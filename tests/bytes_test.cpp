// Tests of the bytes in bulk: the string scan this build uses against the plain one, and both
// against the bytes themselves.
#include "input/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool IsStop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

TEST(FindStringStop, FindsTheFirstQuoteBackslashOrControlByte) {
  // Every byte value after runs of every length up to 40, and random runs drawn mostly from
  // the bytes that matter, each followed by the padding the reader puts after its bytes.
  std::vector<std::string> runs;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int c = 0; c < 256; ++c) runs.push_back(std::string(length, 'a') + static_cast<char>(c));
  }
  const std::string interesting =
      "\"\\\x01\x1f\x20\x7f\x80\xff"
      "aZ{";
  std::mt19937 random(42);
  for (int i = 0; i < 20000; ++i) {
    std::string run;
    for (std::size_t n = random() % 70; n > 0; --n) {
      run += random() % 2 == 0 ? interesting[random() % interesting.size()]
                               : static_cast<char>(random());
    }
    runs.push_back(run);
  }
  for (const std::string& run : runs) {
    std::vector<unsigned char> bytes(run.begin(), run.end());
    bytes.resize(run.size() + 32, 0);  // a zero stops it, as the padding does
    std::size_t expected = 0;
    while (!IsStop(bytes[expected])) ++expected;
    SCOPED_TRACE(testing::PrintToString(run));
    EXPECT_EQ(input::FindStringStopPlainly(bytes.data()) - bytes.data(),
              static_cast<std::ptrdiff_t>(expected));
    EXPECT_EQ(input::FindStringStop(bytes.data()) - bytes.data(),
              static_cast<std::ptrdiff_t>(expected));
  }
}

TEST(CopyPlainBytes, CopiesSixteenAndCountsThePlainOnesBeforeTheFirstOther) {
  const std::string interesting = "\\\x7f\x80\xc3\xff\"a ";
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) {
      byte = random() % 4 != 0
                 ? static_cast<unsigned char>('a' + random() % 26)
                 : static_cast<unsigned char>(interesting[random() % interesting.size()]);
    }
    std::size_t expected = 0;
    while (expected < 16 && bytes[expected] < 0x80 && bytes[expected] != '\\') ++expected;
    for (auto copy : {input::CopyPlainBytesPlainly, input::CopyPlainBytes}) {
      char out[16] = {};
      ASSERT_EQ(copy(bytes, out), expected);
      ASSERT_EQ(std::memcmp(out, bytes, 16), 0);
    }
  }
}

}  // namespace
