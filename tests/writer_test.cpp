// Tests of writing entries as records, one write per record.
#include "output/writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/guarded_block.h"
#include "tests/test_source.h"

namespace {

// Checks the exact bytes that output::RecordWriter hands to its sink and how they are split into
// writes. A test parses a JSON list with Read, runs a writer over the entries into this in-memory
// sink, and compares the stored strings, one per accepted write, with the expected records. All
// tests but the longest-record one go through WriteRecords, whose fixed zero offset keeps the
// timestamps independent of the machine's zone.
class RecordingSink : public output::ByteSink {
 public:
  Outcome Write(std::string_view bytes) override {
    // A refused write is not stored, so the count stays at FailAfter and later writes fail too.
    if (Writes.size() == FailAfter) return Failure{"write out.csv: No space left on device"};
    Writes.emplace_back(bytes);
    return std::nullopt;
  }
  std::vector<std::string> Writes;
  // The largest size_t, a count no test reaches, so a sink accepts everything unless a test lowers
  // this.
  std::size_t FailAfter = static_cast<std::size_t>(-1);
};

// The span covers the whole int64 range, so one answer holds for any instant the writer asks
// about.
const output::OffsetLookup ZeroOffset = [](std::int64_t) {
  return calendar::OffsetSpan{0, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max()};
};

// The entries are not const because writing changes them: an empty Name is replaced in the list.
Outcome WriteRecords(output::ByteSink& sink, input::Entries& entries) {
  output::RecordWriter writer(entries, ZeroOffset);
  return writer.WriteTo(sink);
}

input::Entries Read(const std::string& json) {
  MemorySource source(json);
  auto entries = input::ReadEntries(source);
  EXPECT_TRUE(entries.Ok());
  return std::move(entries.Value());
}

TEST(RecordWriter, OneWritePerRecordSeparatedByLineFeeds) {
  input::Entries entries = Read(R"([{"Ip":"10.0.0.1","Name":"","Port":80},)"
                                R"({"Ip":"10.0.0.2","Name":"b","Port":443,"Timestamp":1.5},)"
                                R"(null,{"Ip":"a;b","Name":" ","Port":-1,"Timestamp":-1.9},)"
                                R"({"Name":"line\nbreak \"q\" caf\u00e9"}])");
  RecordingSink sink;
  ASSERT_FALSE(WriteRecords(sink, entries).has_value());
  // The line feed leads each record after the first, so none ends the output. Fractions are cut
  // toward zero: 1.5 gives second 1, and -1.9 gives -1, hence 23:59:59 and not 23:59:58. A null
  // entry is written with default values, and the semicolon in "a;b" is neither quoted nor
  // escaped.
  EXPECT_EQ(sink.Writes, (std::vector<std::string>{
                             "1970-01-01T00:00:00Z;10.0.0.1;null;80",
                             "\n1970-01-01T00:00:01Z;10.0.0.2;b;443",
                             "\n1970-01-01T00:00:00Z;;null;0",
                             "\n1969-12-31T23:59:59Z;a;b; ;-1",
                             "\n1970-01-01T00:00:00Z;;line\nbreak \"q\" caf\xC3\xA9;0",
                         }));
  // An empty name became "null" in the list itself.
  std::vector<std::string_view> names;
  for (const input::Json& entry : entries.Items) names.push_back(entry.Name.View());
  EXPECT_EQ(names[0], "null");
  EXPECT_EQ(names[3], " ");
}

TEST(RecordWriter, WritesNothingForAnEmptyList) {
  input::Entries entries = Read("[]");
  RecordingSink sink;
  ASSERT_FALSE(WriteRecords(sink, entries).has_value());
  EXPECT_TRUE(sink.Writes.empty());
}

TEST(RecordWriter, KeepsNulBytesAndLongTexts) {
  const std::string name(100'000, 'n');
  input::Entries entries =
      Read(R"([{"Ip":"a\u0000b","Name":")" + name + R"(","Port":-9223372036854775808}])");
  RecordingSink sink;
  ASSERT_FALSE(WriteRecords(sink, entries).has_value());
  // Must stop the test on a mismatch, since Writes[0] is read next.
  ASSERT_EQ(sink.Writes.size(), 1u);
  // Compared as a whole without printing a 100 kB text on failure.
  EXPECT_TRUE(sink.Writes[0] ==
              std::string("1970-01-01T00:00:00Z;a\0b;", 25) + name + ";-9223372036854775808");
  // 25 is the 20-character date, a semicolon, the three bytes of Ip and a semicolon; 21 is a
  // semicolon and the 20 characters of the lowest Port. The explicit 25 above also keeps the
  // string from ending at the NUL.
  EXPECT_EQ(sink.Writes[0].size(), 25 + name.size() + 21);
}

TEST(RecordWriter, StopsAtTheFirstFailedWrite) {
  input::Entries entries = Read("[null,null,null]");
  RecordingSink sink;
  // The first record is accepted and the second refused, which leaves one stored write.
  sink.FailAfter = 1;
  const Outcome failure = WriteRecords(sink, entries);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Text, "write out.csv: No space left on device");
  EXPECT_EQ(sink.Writes.size(), 1u);
}

TEST(RecordWriter, WritesEachPortInFull) {
  constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();
  // Each count of digits, on either side of each power of ten, with either sign; and the ends.
  std::vector<std::int64_t> ports = {0, 65535, Lowest, Highest};
  for (std::int64_t power = 10;; power *= 10) {
    for (const std::int64_t port : {power - 1, power, 1 - power, -power}) ports.push_back(port);
    if (power > Highest / 10) break;  // 10^18, the last power of ten in range
  }
  std::string json = "[";
  std::vector<std::string> expected;
  for (const std::int64_t port : ports) {
    // Each piece appended on its own: GCC 12 misjudges a literal joined to a string at -O3.
    json += json.size() > 1 ? ",{\"Port\":" : "{\"Port\":";
    json += std::to_string(port);
    json += "}";
    std::string record = expected.empty() ? "" : "\n";
    record += "1970-01-01T00:00:00Z;;null;";
    record += std::to_string(port);
    expected.push_back(record);
  }
  input::Entries entries = Read(json + "]");
  RecordingSink sink;
  ASSERT_FALSE(WriteRecords(sink, entries).has_value());
  EXPECT_EQ(sink.Writes, expected);
}

TEST(RecordWriter, WritesTheLongestRecordInTheRoomItTook) {
  // The longest date, zone and Port together, with an empty Name: the buffer holds "null" too,
  // and not a byte more.
  input::Entries entries = Read(R"([{"Ip":"","Port":-9223372036854775808,"Timestamp":-3.4e38}])");
  const output::OffsetLookup farthest = [](std::int64_t) {
    return calendar::OffsetSpan{std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()};
  };
  Guarded::Overruns = 0;
  RecordingSink sink;
  {
    output::RecordWriter writer(entries, farthest, Guarded::Allocate);
    ASSERT_FALSE(writer.WriteTo(sink).has_value());
  }
  EXPECT_EQ(Guarded::Overruns, 0u);
  EXPECT_EQ(sink.Writes, std::vector<std::string>{
                             "-292277022725-01-08T05:15:44-596523:14;;null;-9223372036854775808"});
}

TEST(RecordWriter, TakesTheRoomOfTheLongestRecordWhereverItStands) {
  // The longest record first, in the middle and last, with shorter ones around it; its Ip and
  // Name both long, or one of them with an empty Name that becomes "null".
  const std::string a(5000, 'a'), i(3000, 'i'), n(3000, 'n');
  struct Row {
    std::string Json;
    std::vector<std::string> Records;
  } const rows[] = {
      {R"([{"Name":")" + a + R"("},{"Name":"b"}])", {";;" + a + ";0", ";;b;0"}},
      {R"([{"Ip":")" + a + R"("},{"Ip":"1","Name":"b"}])", {";" + a + ";null;0", ";1;b;0"}},
      {R"([{"Name":"b"},{"Ip":")" + i + R"(","Name":")" + n + R"("},{"Name":"c"}])",
       {";;b;0", ";" + i + ";" + n + ";0", ";;c;0"}},
      {R"([{"Name":"b"},{"Ip":")" + i + R"("}])", {";;b;0", ";" + i + ";null;0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Records.size());
    input::Entries entries = Read(row.Json);
    Guarded::Overruns = 0;
    RecordingSink sink;
    {
      output::RecordWriter writer(entries, ZeroOffset, Guarded::Allocate);
      ASSERT_FALSE(writer.WriteTo(sink).has_value());
    }
    EXPECT_EQ(Guarded::Overruns, 0u);
    ASSERT_EQ(sink.Writes.size(), row.Records.size());
    for (std::size_t k = 0; k < row.Records.size(); ++k) {
      std::string record = k == 0 ? "" : "\n";
      record += "1970-01-01T00:00:00Z";
      record += row.Records[k];
      EXPECT_TRUE(sink.Writes[k] == record) << k;  // without printing kilobytes on failure
    }
  }
}

TEST(RecordWriter, CopiesTextsOfEveryLength) {
  // Up to well past the longest texts copied without a call, each byte its own, so that a
  // piece copied to the wrong place shows.
  std::string json = "[";
  std::vector<std::string> expected;
  for (std::size_t length = 0; length <= 70; ++length) {
    std::string ip, name;
    for (std::size_t i = 0; i < length; ++i) {
      // Neither range has a quote or backslash, so the JSON needs no escapes. The ranges share no
      // character, so bytes of one text landing in the other show. From length 12 on, Ip also
      // holds a semicolon ('0' + 11).
      ip += static_cast<char>('0' + i % 43);  // '0' to 'Z'
      name += static_cast<char>('z' - i % 26);
    }
    json += std::string(length > 0 ? "," : "") + R"({"Ip":")" + ip + R"(","Name":")" + name +
            R"(","Port":1})";
    // Length 0 is both the first record, without a line feed, and the one whose empty Name becomes
    // "null".
    expected.push_back(std::string(length > 0 ? "\n" : "") + "1970-01-01T00:00:00Z;" + ip + ";" +
                       (length > 0 ? name : "null") + ";1");
  }
  input::Entries entries = Read(json + "]");
  RecordingSink sink;
  ASSERT_FALSE(WriteRecords(sink, entries).has_value());
  EXPECT_EQ(sink.Writes, expected);
}

}  // namespace
