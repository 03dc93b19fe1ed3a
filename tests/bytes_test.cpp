// Tests of classifying blocks of bytes: every vector version this CPU runs against the plain one.
#include "input/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(ClassifyBlocks, EveryVersionAgreesWithThePlainOne) {
  // Blocks of every byte value, and blocks drawn mostly from the bytes that matter.
  constexpr std::size_t Blocks = 2000;
  std::vector<unsigned char> bytes(64 * Blocks);
  for (std::size_t i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
  const std::string interesting =
      "\"\\{}[]:, \t\n\r\x01\x1f\x7f\x80\xff"
      "0aZ[{";
  std::mt19937 random(42);
  for (std::size_t i = 256; i < bytes.size(); ++i) {
    bytes[i] = random() % 2 == 0
                   ? static_cast<unsigned char>(interesting[random() % interesting.size()])
                   : static_cast<unsigned char>(random());
  }
  const std::vector<input::Classifier> classifiers = input::Classifiers();
  ASSERT_EQ(classifiers.front().Name, "plain");
  std::vector<input::BlockMasks> expected(Blocks);
  classifiers.front().Classify(bytes.data(), Blocks, expected.data());
  // The plain version against the bytes themselves, on the first blocks.
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const input::BlockMasks& m = expected[i / 64];
    const unsigned char c = bytes[i];
    EXPECT_EQ((m.Quote & bit) != 0, c == '"') << i;
    EXPECT_EQ((m.Backslash & bit) != 0, c == '\\') << i;
    EXPECT_EQ((m.Operator & bit) != 0,
              std::string("{}[]:,").find(static_cast<char>(c)) != std::string::npos && c != 0)
        << i;
    EXPECT_EQ((m.Space & bit) != 0, c == ' ' || c == '\t' || c == '\n' || c == '\r') << i;
    EXPECT_EQ((m.Control & bit) != 0, c < 0x20) << i;
  }
  for (const input::Classifier& classifier : classifiers) {
    SCOPED_TRACE(classifier.Name);
    std::vector<input::BlockMasks> masks(Blocks);
    classifier.Classify(bytes.data(), Blocks, masks.data());
    for (std::size_t b = 0; b < Blocks; ++b) {
      ASSERT_EQ(masks[b].Quote, expected[b].Quote) << b;
      ASSERT_EQ(masks[b].Backslash, expected[b].Backslash) << b;
      ASSERT_EQ(masks[b].Operator, expected[b].Operator) << b;
      ASSERT_EQ(masks[b].Space, expected[b].Space) << b;
      ASSERT_EQ(masks[b].Control, expected[b].Control) << b;
    }
  }
}

}  // namespace
