// Tests of the mapper's fast path for keys, against its general path.
#include "input/map.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "input/check.h"

namespace {

// The mapper with its fast path for keys turned off: every key is scanned, checked and matched
// by the general path.
struct MapperScanningEveryKey : input::Mapper {
  using Mapper::Mapper;
  std::size_t KnownKey(std::size_t, const unsigned char*) { return 0; }
};

// What `json`, read whole, maps to: its records' fields, or its failure.
template <class Sink>
std::string MapWhole(const std::string& json) {
  const std::string padded = json + std::string(input::SyntaxChecker<Sink>::Padding, '\0');
  Sink sink(AllocateBlock);
  input::SyntaxChecker<Sink> checker(sink);
  const auto status =
      checker.Check(reinterpret_cast<const unsigned char*>(padded.data()), json.size(), true);
  if (status != input::SyntaxChecker<Sink>::Status::Done) return checker.FaultText();
  auto entries = sink.Finish();
  if (!entries.Ok()) return entries.FailureText();
  std::string fields;
  for (const input::Json& entry : entries.Value().Items) {
    fields += "Ip=" + std::string(entry.Ip.View()) + " Name=" + std::string(entry.Name.View()) +
              " Port=" + std::to_string(entry.Port) +
              " Timestamp=" + std::to_string(entry.Timestamp) + ";";
  }
  return fields;
}

// A member after a value of 10.0.0.9, from the byte after the key's opening quote on.
std::string Member(std::string_view key) { return std::string(key) + R"(":"10.0.0.9"}])"; }

// Both paths on `[{"` and `member`, with the key at each offset from an eight-byte boundary.
void ExpectBothPathsAgree(const std::string& member) {
  for (std::size_t offset = 0; offset < 8; ++offset) {
    const std::string json = "[{" + std::string(offset, ' ') + "\"" + member;
    ASSERT_EQ(MapWhole<input::Mapper>(json), MapWhole<MapperScanningEveryKey>(json)) << json;
  }
}

TEST(Mapper, KnownKeysMapAsTheGeneralPathMapsThem) {
  // Each field's name as spelt in every case of its letters, the key the fast path takes.
  for (const input::FieldName& field : input::FieldNames) {
    const std::string_view name = field.Name;
    for (std::size_t cases = 0; cases < (std::size_t{1} << name.size()); ++cases) {
      std::string key(name);
      for (std::size_t i = 0; i < key.size(); ++i) {
        if ((cases >> i & 1) != 0) key[i] = static_cast<char>(key[i] ^ 0x20);
      }
      ExpectBothPathsAgree(Member(key));
    }
  }
  EXPECT_EQ(MapWhole<input::Mapper>(R"([{"tIMEsTAMP":"x"}])"),
            "json: cannot unmarshal string into Json.Timestamp of type float32");
}

TEST(Mapper, KeysOfOtherBytesMapAsTheGeneralPathMapsThem) {
  // Each field's name with one byte in the sixteen the fast path loads (the name, its closing
  // quote and what follows it) replaced by each of the 256 bytes: a letter in another case,
  // a byte that ORed with 0x20 gives a letter, a control byte, a quote, a backslash...
  for (const input::FieldName& field : input::FieldNames) {
    for (std::size_t at = 0; at < 16; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string member = Member(field.Name);
        member[at] = static_cast<char>(byte);
        ExpectBothPathsAgree(member);
      }
    }
  }
  EXPECT_EQ(MapWhole<input::Mapper>(R"([{")p":"10.0.0.9"}])"),
            "Ip= Name= Port=0 Timestamp=0.000000;");
  EXPECT_EQ(MapWhole<input::Mapper>("[{\"I\tp\":\"10.0.0.9\"}]"),
            "invalid character '\\t' in string literal");
}

}  // namespace
