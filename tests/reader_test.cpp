// Tests of reading exports into entries: the mapping, string decoding and every failure.
#include "input/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "input/decode.h"
#include "input/map.h"
#include "input/syntax.h"
#include "tests/guarded_block.h"
#include "tests/test_source.h"

namespace {

struct Fields {
  std::string Ip;
  std::string Name;
  std::int64_t Port;
  float Timestamp;
  bool operator==(const Fields&) const = default;
};

void PrintTo(const Fields& f, std::ostream* os) {
  *os << "{" << testing::PrintToString(f.Ip) << ", " << testing::PrintToString(f.Name) << ", "
      << f.Port << ", " << f.Timestamp << "}";
}

// Read whole by default, as a regular file; in pieces of `pieceBytes`, as a pipe.
constexpr std::size_t Whole = 1 << 20;

Result<input::Entries> Read(const std::string& json, std::size_t pieceBytes = Whole) {
  MemorySource source(json, pieceBytes);
  return input::ReadEntries(source);
}

std::vector<Fields> ReadFields(const std::string& json, std::size_t pieceBytes = Whole) {
  auto entries = Read(json, pieceBytes);
  EXPECT_TRUE(entries.Ok()) << entries.FailureText();
  std::vector<Fields> fields;
  if (!entries.Ok()) return fields;
  for (const input::Json& e : entries.Value().Items) {
    fields.push_back({std::string(e.Ip.View()), std::string(e.Name.View()), e.Port, e.Timestamp});
  }
  return fields;
}

std::string FailureOf(const std::string& json, std::size_t pieceBytes = Whole) {
  auto entries = Read(json, pieceBytes);
  return entries.Ok() ? "(no failure)" : entries.FailureText();
}

TEST(ReadEntries, MapsMembersOntoFields) {
  struct Row {
    std::string Json;
    std::vector<Fields> Expected;
  } const rows[] = {
      {"[]", {}},
      {"null", {}},
      {" \t\r\n[] trailing text, not JSON {", {}},
      {"null]]]", {}},
      {"[null]", {{"", "", 0, 0}}},
      {R"([{"Ip":"10.0.0.1","Name":"a","Port":80,"Timestamp":1.5}])",
       {{"10.0.0.1", "a", 80, 1.5f}}},
      {R"([{"ip":"1","NAME":"b","pOrT":2,"TIMESTAMP":3}])", {{"1", "b", 2, 3}}},
      {R"([{"IP":"1","name":"b","port":2,"timestamp":3}])", {{"1", "b", 2, 3}}},
      {"[{\"Time\xC5\xBFtamp\":7}]", {{"", "", 0, 7}}},  // U+017F long s
      {R"([{"Time\u017ftamp":7,"\u0049p":"x"}])", {{"x", "", 0, 7}}},
      {R"([{"Timestamps":7,"I p":"x","Ip ":"y","Kelvin":1}])", {{"", "", 0, 0}}},
      // A letter short of a name, or other in its last place, names nothing.
      {R"([{"Timestamq":7,"Timestam":8,"Iq":"x","I":"y","Porr":2,"NAMe":"n"}])", {{"", "n", 0, 0}}},
      // The long s folds only to an s; a key of ten bytes that folds to no name: before a
      // member that names the field, and alone.
      {"[{\"\xC5\xBFimestamp\":7,\"Timestampx\":8,\"TimeSTAMP\":9}]", {{"", "", 0, 9}}},
      {"[{\"\xC5\xBFimestamp\":7,\"Timestampx\":8}]", {{"", "", 0, 0}}},
      // Escaped keys longer than any that can name a field.
      {R"([{"\u0054\u0069\u006d\u0065\u0073\u0074\u0061\u006d\u0070\u0073":7}])", {{"", "", 0, 0}}},
      {"[{\"" + std::string(200, 'a') + "\\u00e9\":1}]", {{"", "", 0, 0}}},
      {"[{\"" + std::string(48, '\xFF') + "\\u0041\":1}]", {{"", "", 0, 0}}},  // three bytes each
      // The longest key that names a field: each of its letters escaped.
      {R"([{"\u0054\u0069\u006d\u0065\u0073\u0074\u0061\u006d\u0070":7,"\u0070ORT":1}])",
       {{"", "", 1, 7}}},
      {R"([{"Name":"a","Name":null}])", {{"", "a", 0, 0}}},  // null leaves the field
      {R"([{"Name":"a","name":"b"}])", {{"", "b", 0, 0}}},   // a later member overwrites
      // An empty text holds no room to give back: the text stored after it keeps its own.
      {R"([{"Ip":"","Name":"abc","Ip":"z"}])", {{"z", "abc", 0, 0}}},
      {R"([{"Port":-0},{"Port":-1}])", {{"", "", 0, 0}, {"", "", -1, 0}}},
      {R"([{"Extra":{"Port":"x","a":[1,{"b":null}]},"Port":5,"More":[true,false,"s",-1e5]}])",
       {{"", "", 5, 0}}},
      {R"([{"Timestamp":1e-50,"Port":null,"Ip":null}])", {{"", "", 0, 0}}},
      {"[ {\n  \"Ip\" : \"a;b\" ,\r\n \"Name\":\" \"\t} , {} ]",
       {{"a;b", " ", 0, 0}, {"", "", 0, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Json);
    EXPECT_EQ(ReadFields(row.Json), row.Expected);
    EXPECT_EQ(ReadFields(row.Json, 1), row.Expected) << "read a byte at a time";
  }
}

TEST(ReadEntries, DecodesStrings) {
  // A text that outgrows the room its raw bytes took: three bytes for each invalid one.
  std::string replaced = "abc";
  for (int i = 0; i < 1400; ++i) replaced += "\xEF\xBF\xBD";
  struct Row {
    std::string Json;
    std::string Name;
  } const rows[] = {
      {R"(["\"\\\/\b\f\n\r\t"])", "\"\\/\b\f\n\r\t"},
      {R"(["caf\u00e9 \u20AC \ud83d\ude00"])", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {R"(["a\u0000b"])", std::string("a\0b", 3)},
      {R"(["\ud800"])", "\xEF\xBF\xBD"},                      // unpaired high surrogate
      {R"(["\udc00\ud800x"])", "\xEF\xBF\xBD\xEF\xBF\xBDx"},  // low first, then high alone
      {R"(["\ud800\u0041"])",
       "\xEF\xBF\xBD"
       "A"},  // next escape read on its own
      {R"(["\ud800\ud800\udc00"])", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {"[\"\xE2\x82\"]", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // each byte, not the maximal subpart
      {"[\"\xC0\xAF\"]", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"[\"\xED\xA0\x80\"]", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"[\"\xF4\x90\x80\x80\"]",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"[\"a\xFF\\n\"]", "a\xEF\xBF\xBD\n"},
      {"[\"\xF0\x9F\x98\x80\x7F\"]", "\xF0\x9F\x98\x80\x7F"},          // valid as it stands
      {"[\"\xE0\x80\xAF\"]", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong, three bytes
      {R"(["\udbff\udfff"])", "\xF4\x8F\xBF\xBF"},                     // the last code point
      {R"(["\udfff"])", "\xEF\xBF\xBD"},                               // a low surrogate alone
      {"[\"\xF0\x8F\xBF\xBF\"]",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong, four bytes
      {"[\"\xF5\x80\x80\x80\"]",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // no lead byte above 0xF4
      // The code points on either side of each change in the length of their UTF-8.
      {R"(["\u007f\u0080\u07ff\u0800\uffff"])", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"[\"abc" + std::string(1400, '\xFF') + "\"]", replaced},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Json);
    const std::string json = "[{\"Name\":" + row.Json.substr(1);  // ["x"] -> [{"Name":"x"]
    const std::string object = json.substr(0, json.size() - 1) + "}]";
    for (std::size_t piece : {Whole, std::size_t{1}}) {
      const auto fields = ReadFields(object, piece);
      ASSERT_EQ(fields.size(), 1u);
      EXPECT_EQ(fields[0].Name, row.Name);
    }
  }
}

TEST(ReadEntries, FailsWithOneLine) {
  struct Row {
    std::string Json;
    const char* Text;
  } const rows[] = {
      {"", "EOF"},
      {" \n\t\r ", "EOF"},
      {"[{", "unexpected EOF"},
      {"[", "unexpected EOF"},
      {R"([{"Ip")", "unexpected EOF"},
      {R"([{"Ip":"abc)", "unexpected EOF"},
      // A fault in a string at the very end of the data comes before its end.
      {"[{\"Ip\":\"abc\n", "invalid character '\\n' in string literal"},
      {"[{\"Ip\":\"abc\\x", "invalid character 'x' in string escape code"},
      {R"(["\u12)", "unexpected EOF"},
      {"[-", "unexpected EOF"},
      {"-", "unexpected EOF"},
      {"1.", "unexpected EOF"},
      {"tru", "unexpected EOF"},
      {"[1", "unexpected EOF"},
      {"\xEF\xBB\xBF[]", "invalid character '\xC3\xAF' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"]", "invalid character ']' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {R"({"a":})", "invalid character '}' looking for beginning of value"},
      {"[']", "invalid character '\\'' looking for beginning of value"},
      {"[\\]", "invalid character '\\\\' looking for beginning of value"},
      {"[\x7F]", "invalid character '\\x7f' looking for beginning of value"},
      {"[\xA0]", "invalid character '\\xa0' looking for beginning of value"},
      {"[\xAD]", "invalid character '\\xad' looking for beginning of value"},
      {"[\xA1]", "invalid character '\xC2\xA1' looking for beginning of value"},
      {"{]", "invalid character ']' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {"{'a':1}", "invalid character '\\'' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[01]", "invalid character '1' after array element"},
      {"[truex]", "invalid character 'x' after array element"},
      {"[\"a\tb\"]", "invalid character '\\t' in string literal"},
      {"[\"a\nb\"]", "invalid character '\\n' in string literal"},
      {std::string("[\"\0\"]", 5), "invalid character '\\x00' in string literal"},
      {"[\"\x1F\"]", "invalid character '\\x1f' in string literal"},
      {"[\"\a\"]", "invalid character '\\a' in string literal"},
      {"[\"\b\"]", "invalid character '\\b' in string literal"},
      {"[\"\v\"]", "invalid character '\\v' in string literal"},
      {"[\"\f\"]", "invalid character '\\f' in string literal"},
      {"[\"\r\"]", "invalid character '\\r' in string literal"},
      {R"(["\a"])", "invalid character 'a' in string escape code"},
      {R"(["\U0041"])", "invalid character 'U' in string escape code"},
      {R"(["\u00g0"])", "invalid character 'g' in \\u hexadecimal character escape"},
      {"[-a]", "invalid character 'a' in numeric literal"},
      {"[-]", "invalid character ']' in numeric literal"},
      {R"([{"Port":-}])", "invalid character '}' in numeric literal"},
      {"[01.5]", "invalid character '1' after array element"},
      {"[-01]", "invalid character '1' after array element"},
      {R"([{"Port":18446744073709551621}])",
       "json: cannot unmarshal number 18446744073709551621 into Json.Port of type int64"},
      {"[-.5]", "invalid character '.' in numeric literal"},
      {"[1.e5]", "invalid character 'e' after decimal point in numeric literal"},
      {"[1e+]", "invalid character ']' in exponent of numeric literal"},
      {"[1Ex]", "invalid character 'x' in exponent of numeric literal"},
      {"[trUe]", "invalid character 'U' in literal true (expecting 'u')"},
      {"[tx]", "invalid character 'x' in literal true (expecting 'r')"},
      {"[tru ]", "invalid character ' ' in literal true (expecting 'e')"},
      {"[fals]", "invalid character ']' in literal false (expecting 'e')"},
      {"[fxlse]", "invalid character 'x' in literal false (expecting 'a')"},
      {"[fa]", "invalid character ']' in literal false (expecting 'l')"},
      {"[fal]", "invalid character ']' in literal false (expecting 's')"},
      {"[nUll]", "invalid character 'U' in literal null (expecting 'u')"},
      {"[nu]", "invalid character ']' in literal null (expecting 'l')"},
      {"[nul]", "invalid character ']' in literal null (expecting 'l')"},
      {R"(["a"])", "json: cannot unmarshal string into Json"},
      {"[5]", "json: cannot unmarshal number into Json"},
      {"[true]", "json: cannot unmarshal bool into Json"},
      {"[[]]", "json: cannot unmarshal array into Json"},
      {"{}", "json: cannot unmarshal object into list of Json"},
      {R"("[]")", "json: cannot unmarshal string into list of Json"},
      {"5", "json: cannot unmarshal number into list of Json"},
      {"5 ]", "json: cannot unmarshal number into list of Json"},
      {"false", "json: cannot unmarshal bool into list of Json"},
      {R"([{"Port":"80"}])", "json: cannot unmarshal string into Json.Port of type int64"},
      {R"([{"port":true}])", "json: cannot unmarshal bool into Json.Port of type int64"},
      {R"([{"Port":80.0}])", "json: cannot unmarshal number 80.0 into Json.Port of type int64"},
      {R"([{"Port":8e1}])", "json: cannot unmarshal number 8e1 into Json.Port of type int64"},
      {R"([{"Port":9223372036854775808}])",
       "json: cannot unmarshal number 9223372036854775808 into Json.Port of type int64"},
      {R"([{"Ip":5}])", "json: cannot unmarshal number into Json.Ip of type string"},
      {R"([{"NAME":{"a":1}}])", "json: cannot unmarshal object into Json.Name of type string"},
      {R"([{"Name":[]}])", "json: cannot unmarshal array into Json.Name of type string"},
      {R"([{"Timestamp":"1"}])",
       "json: cannot unmarshal string into Json.Timestamp of type float32"},
      {R"([{"Timestamp":1E+39}])",
       "json: cannot unmarshal number 1E+39 into Json.Timestamp of type float32"},
      {R"([{"Timestamp":-1e39}])",
       "json: cannot unmarshal number -1e39 into Json.Timestamp of type float32"},
      // The first kind fault in document order wins; any syntax fault beats every kind fault.
      {R"([{"Port":"1","Ip":2},5])", "json: cannot unmarshal string into Json.Port of type int64"},
      {R"([5,{"Port":"1"}])", "json: cannot unmarshal number into Json"},
      {R"([{"Port":"80"}, tru])", "invalid character ']' in literal true (expecting 'e')"},
      {R"({"a":[1,2 3]})", "invalid character '3' after array element"},
      {R"([{"Port":"80"}, [)", "unexpected EOF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.Json));
    EXPECT_EQ(FailureOf(row.Json), row.Text);
    EXPECT_EQ(FailureOf(row.Json, 1), row.Text) << "read a byte at a time";
  }
}

TEST(ReadEntries, KeepsTheFirstOfTwoKindFaults) {
  struct Fault {
    const char* Json;
    const char* Text;
  };
  // Elements, and members of one entry, each of the wrong kind for where it stands.
  const Fault elements[] = {
      {"5", "json: cannot unmarshal number into Json"},
      {R"("s")", "json: cannot unmarshal string into Json"},
      {"[1]", "json: cannot unmarshal array into Json"},
      {"false", "json: cannot unmarshal bool into Json"},
      {R"({"Port":"x"})", "json: cannot unmarshal string into Json.Port of type int64"},
      {R"({"Port":1.5})", "json: cannot unmarshal number 1.5 into Json.Port of type int64"},
      {R"({"Ip":1})", "json: cannot unmarshal number into Json.Ip of type string"},
      {R"({"Name":[]})", "json: cannot unmarshal array into Json.Name of type string"},
      {R"({"Timestamp":true})", "json: cannot unmarshal bool into Json.Timestamp of type float32"},
  };
  const Fault members[] = {
      {R"("Port":"x")", "json: cannot unmarshal string into Json.Port of type int64"},
      {R"("Ip":{})", "json: cannot unmarshal object into Json.Ip of type string"},
      {R"("Name":2)", "json: cannot unmarshal number into Json.Name of type string"},
      {R"("Timestamp":1e39)",
       "json: cannot unmarshal number 1e39 into Json.Timestamp of type float32"},
  };
  // Each fault before each other, between `before` and `after`.
  const auto inEveryOrder = [](const auto& faults, const char* before, const char* after) {
    for (const Fault& first : faults) {
      for (const Fault& second : faults) {
        if (&first == &second) continue;
        const std::string json = std::string(before) + first.Json + "," + second.Json + after;
        SCOPED_TRACE(json);
        EXPECT_EQ(FailureOf(json), first.Text);
        EXPECT_EQ(FailureOf(json, 1), first.Text);
      }
    }
  };
  inEveryOrder(elements, R"([{"Port":1},)", "]");
  inEveryOrder(members, "[{", "}]");
}

TEST(ReadEntries, DecodesWhatFollowsPlainBytesAtEveryPlace) {
  // Plain ASCII is copied sixteen bytes at a time: an escape, a byte of 0x80 or more, or the
  // text's end after every count of plain bytes up to three of those runs.
  for (std::size_t plain = 0; plain <= 48; ++plain) {
    const std::string head(plain, 'p'), tail(20, 't');
    const struct {
      std::string Raw, Decoded;
    } forms[] = {
        {"\\u00e9", "\xC3\xA9"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {"", ""}};
    for (const auto& form : forms) {
      SCOPED_TRACE(std::to_string(plain) + " " + form.Raw);
      const auto fields = ReadFields(R"([{"Name":")" + head + form.Raw + tail + R"("}])");
      ASSERT_EQ(fields.size(), 1u);
      EXPECT_EQ(fields[0].Name, head + form.Decoded + tail);
    }
  }
}

// Texts on either side of the sizes where their room is chosen otherwise (a block of their own
// from 64 KiB on, and 2 MiB, the shared block's size), plain and with bytes to decode; alone,
// between short texts, and overwritten by a later member or overwriting an earlier one. Each
// text lands in its own field, whole, and the room they all take stays near their length.
TEST(ReadEntries, StoresTextsOfEverySize) {
  for (const std::size_t size :
       {std::size_t{64 << 10} - 1, std::size_t{64 << 10}, std::size_t{2 << 20} - 1,
        std::size_t{2 << 20}, std::size_t{3 << 20}}) {
    for (const char* form : {"plain", "escaped", "invalid"}) {
      // `raw` as written, `text` as stored: both `size` bytes long, or the stored one; or,
      // all of it invalid UTF-8, stored three times as long.
      std::string raw(size, 'n'), text(size, 'n');
      if (form == std::string_view("escaped")) {
        raw.replace(0, 2, "\\u00e9");  // six bytes written, two stored
        text.replace(0, 2, "\xC3\xA9");
        raw.back() = 'z';
        text.back() = 'z';
      } else if (form == std::string_view("invalid")) {
        raw.assign(size, '\xFF');
        text.clear();
        for (std::size_t i = 0; i < size; ++i) text += "\xEF\xBF\xBD";
      }
      struct Row {
        std::string Json;
        std::vector<Fields> Expected;
      } const rows[] = {
          {R"([{"Name":")" + raw + R"("}])", {{"", text, 0, 0}}},
          {R"([{"Ip":"a","Name":"b"},{"Ip":"c","Name":")" + raw +
               R"(","Port":1},{"Ip":"d","Name":"e"}])",
           {{"a", "b", 0, 0}, {"c", text, 1, 0}, {"d", "e", 0, 0}}},
          {R"([{"Name":")" + raw + R"(","Ip":"i","Name":"s"},{"Name":"t"}])",
           {{"i", "s", 0, 0}, {"", "t", 0, 0}}},
          {R"([{"Name":"s","Name":")" + raw + R"("},{"Name":"t","Ip":")" + raw + R"("}])",
           {{"", text, 0, 0}, {text, "t", 0, 0}}},
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(size) + " " + form + ", " + row.Json.substr(0, 40));
        for (const std::size_t piece : {Whole, std::size_t{64 << 10}}) {
          ASSERT_EQ(ReadFields(row.Json, piece), row.Expected);
        }
      }
    }
  }
}

// The bytes that the checker judges from a block's masks, or by looking ahead of a token, each
// moved across every offset within a 64-byte block and across 4096 (a page, and what a slow
// pipe hands over at a time): spaces at '@' move what follows. Each is read whole, in pieces of
// 1, 7, 64 and 4096 bytes, so that reads end at every place within it too.
TEST(ReadEntries, GivesTheSameResultAtEveryOffset) {
  const std::string longText = [] {
    std::string text;  // what would be tokens outside a string
    for (int i = 0; i < 6; ++i) text += "{Port:5,x:[true,null]}, ";
    return text;
  }();
  struct Row {
    std::string Json;
    std::vector<Fields> Expected;  // where Failure is empty
    std::string Failure;
  } const rows[] = {
      // Runs of backslashes before quotes: which bytes are escaped carries across blocks.
      {R"([{"Name":@"x\\\\\\\"y\\","Ip":@"\"\\"}])", {{"\"\\", "x\\\\\\\"y\\", 0, 0}}, ""},
      // A string longer than a block: being inside it carries across blocks.
      {R"([{"Name":@")" + longText + R"("}])", {{"", longText, 0, 0}}, ""},
      // Numbers and literals: the run of their bytes carries across blocks.
      {R"([{"Port":@-1234567890123,"Timestamp":@1.5e3},{"Port":@0,"Timestamp":@-0.25E-1}])",
       {{"", "", -1234567890123, 1500.0f}, {"", "", 0, -0.025f}},
       ""},
      // Closing brackets on either side of where the bytes are indexed, at 4096.
      {R"([{"x":[[@]],"Port":1}])", {{"", "", 1, 0}}, ""},
      {R"([{"Ip":@null,"Port":@null,"x":@[true,false,null]},@null])",
       {{"", "", 0, 0}, {"", "", 0, 0}},
       ""},
      {R"([{"Name":@"\u00e9\uD83D\uDE00\u0041"}])",
       {{"",
         "\xC3\xA9\xF0\x9F\x98\x80"
         "A",
         0, 0}},
       ""},
      // The longest key that names a field, escaped: its bytes are kept until it ends.
      {R"([{@"\u0054\u0069\u006d\u0065\u0073\u0074\u0061\u006d\u0070":@7}])", {{"", "", 0, 7}}, ""},
      // A longer key names no field, whatever its last bytes: those the window still holds
      // when it ends are not the key.
      {R"([{"a key longer than any field's name, ending in@Port":1}])", {{"", "", 0, 0}}, ""},
      // Numbers of more digits than their scan keeps: their text is kept until they end.
      {R"([{"Timestamp":@1073741888.0000000001}])", {{"", "", 0, 1073741952.0f}}, ""},
      {R"([{"Port":@18446744073709551621}])",
       {},
       "json: cannot unmarshal number 18446744073709551621 into Json.Port of type int64"},
      {"[@falsex]", {}, "invalid character 'x' after array element"},
      {"[@nullx]", {}, "invalid character 'x' after array element"},
      {"[@true\x01]", {}, "invalid character '\\x01' after array element"},
      {R"([{"Port":@12x}])", {}, "invalid character 'x' after object key:value pair"},
      {R"([{"Timestamp":@1.}])",
       {},
       "invalid character '}' after decimal point in numeric literal"},
      {R"([{"Timestamp":@1e+}])", {}, "invalid character '}' in exponent of numeric literal"},
      {R"([@"\u004g"])", {}, "invalid character 'g' in \\u hexadecimal character escape"},
      {R"([{"Name":@"\u004"}])", {}, "invalid character '\"' in \\u hexadecimal character escape"},
      {R"([{"Name":@"a\qb"}])", {}, "invalid character 'q' in string escape code"},
      {"[{\"Name\":@\"a\nb\"}]", {}, "invalid character '\\n' in string literal"},
      {"[{\"Port\":@1},@\x01]", {}, "invalid character '\\x01' looking for beginning of value"},
      {R"([{"Port":@"1"},@tru])", {}, "invalid character ']' in literal true (expecting 'e')"},
      {R"([{"Port":@"80"}])", {}, "json: cannot unmarshal string into Json.Port of type int64"},
      {"[@tru", {}, "unexpected EOF"},
      {"[@12", {}, "unexpected EOF"},
      {R"([{"Name":@"abc\)", {}, "unexpected EOF"},
      {R"([@"\u12)", {}, "unexpected EOF"},
  };
  std::vector<std::size_t> offsets;
  for (std::size_t offset = 0; offset <= 130; ++offset) offsets.push_back(offset);
  for (std::size_t offset = 4030; offset <= 4160; ++offset) offsets.push_back(offset);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.Json));
    for (const std::size_t offset : offsets) {
      std::string json;
      for (const char c : row.Json) json += c == '@' ? std::string(offset, ' ') : std::string(1, c);
      for (const std::size_t piece :
           {Whole, std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
        if (piece == 1 && offset > 130) continue;  // a byte at a time: the first blocks will do
        SCOPED_TRACE("offset " + std::to_string(offset) + ", pieces of " + std::to_string(piece));
        if (row.Failure.empty()) {
          ASSERT_EQ(ReadFields(json, piece), row.Expected);
        } else {
          ASSERT_EQ(FailureOf(json, piece), row.Failure);
        }
      }
    }
  }
}

TEST(ReadEntries, NestsTenThousandLevelsAndNoMore) {
  const std::size_t depth = input::MaxDepth;
  const std::string deepest = std::string(depth - 1, '[') + "{}" + std::string(depth - 1, ']');
  EXPECT_EQ(FailureOf(deepest), "json: cannot unmarshal array into Json");
  const std::string tooDeep = std::string(depth, '[') + "{}" + std::string(depth, ']');
  EXPECT_EQ(FailureOf(tooDeep), "invalid character '{' exceeded max depth");
  EXPECT_EQ(FailureOf(std::string(1'000'000, '[')), "invalid character '[' exceeded max depth");
  // Inside a member that is skipped, and before a kind fault can win.
  std::string member = R"([{"x":)" + std::string(depth - 2, '[') + std::string(depth - 2, ']');
  EXPECT_EQ(ReadFields(member + R"(,"Port":1}])").size(), 1u);
  member = R"([{"x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}]";
  EXPECT_EQ(FailureOf(member), "invalid character '[' exceeded max depth");
}

TEST(ReadEntries, ReadsNoFurtherThanTheValue) {
  MemorySource source("[{\"Port\":1}]  and then text that never arrives", 1);
  auto entries = input::ReadEntries(source);
  ASSERT_TRUE(entries.Ok());
  EXPECT_EQ(source.Consumed(), 12u);
  // A number at the top ends at the byte after it, or at the end of the stream.
  MemorySource number("12", 1);
  EXPECT_EQ(input::ReadEntries(number).FailureText(),
            "json: cannot unmarshal number into list of Json");
}

TEST(ReadEntries, FillsOneSharedBlockAfterAnother) {
  // Short texts of 8 MiB in all, each block of 2 MiB filled to its end: names of plain letters,
  // and names of invalid bytes that take three times their length.
  const auto name = [](std::size_t i) {
    return i % 3 == 0 ? std::string(90, '\xFF') : std::string(90, static_cast<char>('a' + i % 26));
  };
  const auto stored = [&name](std::size_t i) {
    std::string text;
    for (const char c : name(i))
      text += c == '\xFF' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    return text;
  };
  std::string json = "[";
  for (std::size_t i = 0; i < 60'000; ++i) {
    json += R"({"Ip":"10.0.)" + std::to_string(i) + R"(","Name":")" + name(i) + "\"},";
  }
  json += "null]";
  const auto fields = ReadFields(json);
  ASSERT_EQ(fields.size(), 60'001u);
  for (std::size_t i = 0; i < 60'000; ++i) {
    ASSERT_EQ(fields[i].Ip, "10.0." + std::to_string(i));
    ASSERT_EQ(fields[i].Name, stored(i));
  }
}

TEST(ReadEntries, TakesTextBlocksOfTheSizesItIsGiven) {
  // Shared blocks of 1,000 bytes, and a block of its own for a text that needs 200 bytes of room
  // or more: the addresses share blocks, the names do not fit one.
  static std::vector<std::size_t> taken;
  taken.clear();
  const BlockAllocator allocate = [](std::size_t bytes) {
    taken.push_back(bytes);
    return AllocateBlock(bytes);
  };
  std::string json = "[";
  for (int i = 0; i < 20; ++i) {
    json +=
        R"({"Ip":")" + std::string(100, 'i') + R"(","Name":")" + std::string(1200, 'n') + R"("},)";
  }
  MemorySource source(json + "null]");
  const auto entries = input::ReadEntries(source, allocate, {1000, 200});
  ASSERT_TRUE(entries.Ok());
  EXPECT_EQ(std::count(taken.begin(), taken.end(), std::size_t{1200} + input::DecodeSlack), 20);
  EXPECT_GE(std::count(taken.begin(), taken.end(), std::size_t{1000}), 2);
  EXPECT_EQ(std::count(taken.begin(), taken.end(), std::size_t{2} << 20), 0);
}

TEST(ReadEntries, LongTextsSurviveTheBufferGrowing) {
  // Pieces force the buffer to grow while earlier texts refer into it.
  std::string json = "[";
  for (int i = 0; i < 5000; ++i) {
    json += R"({"Ip":"10.0.)" + std::to_string(i) + R"(","Name":")" + std::string(40, 'n') + "\"},";
  }
  json += R"({"Name":")" + std::string(300'000, 'x') + "\"}]";
  const auto fields = ReadFields(json, 4096);
  ASSERT_EQ(fields.size(), 5001u);
  EXPECT_EQ(fields[4999].Ip, "10.0.4999");
  EXPECT_EQ(fields[0].Name, std::string(40, 'n'));
  EXPECT_EQ(fields[5000].Name, std::string(300'000, 'x'));
  // A token let go of as it ran on past the window, then one whose bytes must be kept while
  // it runs on over later reads: a string, a key and a number nothing needs, each followed by a
  // Name, and by a Port quoted by its kind fault.
  const std::string skipped(200'000, '1'), name(100'000, 'n'), port = "1." + skipped;
  for (const std::string& head : {R"({"x":")" + skipped + R"(",)", R"({")" + skipped + R"(":1,)",
                                  R"({"x":)" + skipped + ","}) {
    SCOPED_TRACE(head.substr(0, 10));
    for (const std::size_t piece : {Whole, std::size_t{4096}, std::size_t{64} << 10}) {
      const auto read = ReadFields("[" + head + R"("Name":")" + name + R"("}])", piece);
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].Name, name);
      EXPECT_EQ(FailureOf("[" + head + R"("Port":)" + port + "}]", piece),
                "json: cannot unmarshal number " + port + " into Json.Port of type int64");
    }
  }
  // Longer than the window's usual most, read whole and in pieces.
  const std::string longName(1'500'000, 'y');
  for (const std::size_t piece : {Whole, std::size_t{4096}}) {
    const auto one = ReadFields(R"([{"Name":")" + longName + R"(","Port":2}])", piece);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Name, longName);
    EXPECT_EQ(one[0].Port, 2);
  }
}

// Blocks handed out and not yet given back, counted in bytes, with the most there ever were.
struct Outstanding {
  static inline std::size_t Bytes = 0;
  static inline std::size_t Most = 0;
  static Block Allocate(std::size_t bytes) {
    Bytes += bytes;
    Most = std::max(Most, Bytes);
    return Block(new char[bytes], bytes, [](char* data, std::size_t size) {
      Bytes -= size;
      delete[] data;
    });
  }
};

// The most bytes of blocks held at once while `json` is read in pieces of `pieceBytes`.
std::size_t PeakWhileReading(const std::string& json, std::size_t pieceBytes) {
  MemorySource source(json, pieceBytes);
  Outstanding::Most = Outstanding::Bytes;
  EXPECT_TRUE(input::ReadEntries(source, Outstanding::Allocate).Ok());
  return Outstanding::Most;
}

TEST(ReadEntries, WritesNoTextPastItsRoom) {
  // 129 names of 16,000 bytes, each taking room for three times as many, fill the first shared
  // block of 2 MiB but for 33,152 bytes; a name of 12,000 invalid bytes, which become 36,000,
  // must then go to the next block. Then a longer text.
  std::string json = "[";
  for (int i = 0; i < 129; ++i) json += R"({"Name":")" + std::string(16'000, 'n') + R"("},)";
  json += R"({"Name":")" + std::string(12'000, '\xFF') + R"("},{"Ip":")" + std::string(5000, 'i') +
          R"("}])";
  for (const std::size_t piece : {Whole, std::size_t{64} << 10}) {
    MemorySource source(json, piece);
    Guarded::Overruns = 0;
    {
      auto entries = input::ReadEntries(source, Guarded::Allocate);
      ASSERT_TRUE(entries.Ok());
      std::size_t count = 0;
      for (const input::Json& entry : entries.Value().Items) {
        if (count == 129) {
          EXPECT_EQ(entry.Name.View().size(), 36'000u);
        } else if (count == 130) {
          EXPECT_EQ(entry.Ip.View(), std::string(5000, 'i'));
        }
        ++count;
      }
      EXPECT_EQ(count, 131u);
    }
    EXPECT_EQ(Guarded::Overruns, 0u);
  }
}

// `head`, then `body` over and over up to `bytes`, then `tail`, 64 KiB at a time, as a pipe.
class RepeatingSource : public input::ByteSource {
 public:
  RepeatingSource(std::string head, std::string body, std::size_t bytes, std::string tail)
      : Head(std::move(head)), Body(std::move(body)), Bytes(bytes), Tail(std::move(tail)) {}
  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    std::size_t n = 0;
    for (capacity = std::min<std::size_t>(capacity, 64 << 10); n < capacity; ++n, ++Offset) {
      if (Offset < Head.size()) {
        buffer[n] = Head[Offset];
      } else if (Offset < Head.size() + Bytes) {
        buffer[n] = Body[(Offset - Head.size()) % Body.size()];
      } else if (Offset < Head.size() + Bytes + Tail.size()) {
        buffer[n] = Tail[Offset - Head.size() - Bytes];
      } else {
        break;
      }
    }
    return n;
  }

 private:
  std::string Head, Body;
  std::size_t Bytes;
  std::string Tail;
  std::size_t Offset = 0;
};

TEST(ReadEntries, LetsGoOfTokensThatNothingNeeds) {
  // Each runs on for 12 MiB through a pipe; the window lets its bytes go as it checks them.
  struct Row {
    const char* Head;
    const char* Body;
    const char* Tail;
    const char* Result;
  } const rows[] = {
      {R"([{"x":1)", "1234567890", "}]", ""},         // a number in an unknown member
      {R"([{"x":[0.)", "1234567890", "e5]}]", ""},    // a number deeper down
      {R"([{")", "abcdefghij", R"(":1}])", ""},       // a key no field can have
      {R"([{"\u0049)", R"(\u0070)", R"(":1}])", ""},  // ... escaped
      {"1", "1234567890", " ", "json: cannot unmarshal number into list of Json"},
      {R"([{"Ip":1)", "1234567890", "}]",
       "json: cannot unmarshal number into Json.Ip of type string"},
      {R"([{"x":")", "abcdefghij", R"("}])", ""},       // a string in an unknown member
      {R"([{"Ip":1,"Name":")", "abcdefghij", R"("}])",  // a text after a kind fault
       "json: cannot unmarshal number into Json.Ip of type string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Head);
    Outstanding::Most = Outstanding::Bytes;
    RepeatingSource source(row.Head, row.Body, std::size_t{12} << 20, row.Tail);
    auto entries = input::ReadEntries(source, Outstanding::Allocate);
    EXPECT_EQ(entries.Ok() ? "" : entries.FailureText(), row.Result);
    EXPECT_LT(Outstanding::Most, std::size_t{4} << 20);
  }
}

// `bytes` in pieces of the given sizes, and then of `restBytes`.
class ScheduledSource : public input::ByteSource {
 public:
  ScheduledSource(std::string bytes, std::vector<std::size_t> pieces, std::size_t restBytes)
      : Bytes(std::move(bytes)), Pieces(std::move(pieces)), RestBytes(restBytes) {}
  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    const std::size_t piece = Calls < Pieces.size() ? Pieces[Calls] : RestBytes;
    const std::size_t n = std::min({capacity, piece, Bytes.size() - Offset});
    std::memcpy(buffer, Bytes.data() + Offset, n);
    Offset += n;
    ++Calls;
    return n;
  }

 private:
  std::string Bytes;
  std::vector<std::size_t> Pieces;
  std::size_t RestBytes, Offset = 0, Calls = 0;
};

TEST(ReadEntries, KeepsNoByteOfAKeyItLetGoOf) {
  // A key too long to name a field, let go of after its first 63 bytes; 10 more of it come,
  // then a read as large as the rest of the window. Kept, those 10 would make that read fill
  // the window, which then doubles.
  const std::string json =
      R"([{")" + std::string(300, 'a') + R"(":1,"x":")" + std::string(200'000, 'b') + R"("}])";
  ScheduledSource source(json, {63, 10, (std::size_t{64} << 10) - 10}, 4096);
  Outstanding::Most = Outstanding::Bytes;
  EXPECT_TRUE(input::ReadEntries(source, Outstanding::Allocate).Ok());
  EXPECT_LT(Outstanding::Most, std::size_t{128} << 10);
}

TEST(ReadEntries, TakesForTextsTheRoomTheyNeed) {
  const std::string mebibyte(1 << 20, 'n');
  // A later member for the same field gives back the room of the earlier one.
  std::string json = "[{";
  for (int i = 0; i < 64; ++i) json += R"("Name":")" + mebibyte + std::to_string(i) + R"(",)";
  json += R"("Ip":"a"}])";
  Outstanding::Most = Outstanding::Bytes;
  auto fields = ReadFields(json, 64 << 10);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].Name, mebibyte + "63");
  EXPECT_LT(PeakWhileReading(json, 64 << 10), std::size_t{8} << 20);
  // ... whatever was stored after it: blocks of their own, for texts that decode to three times
  // their size, and for long ones in the shared block, which each give the next one its room.
  for (const char c : {'\xFF', 'n'}) {
    SCOPED_TRACE(static_cast<int>(c));
    json = "[{";
    for (int i = 0; i < 16; ++i) json += R"("Name":")" + std::string(1 << 20, c) + R"(","Ip":"",)";
    json += R"("Port":1}])";
    for (const std::size_t piece : {Whole, std::size_t{64} << 10}) {
      EXPECT_LT(PeakWhileReading(json, piece), std::size_t{10} << 20);
    }
  }
  // Texts with others after them in a shared block keep their room: no more than the export,
  // the window and a shared block.
  json = "[";
  for (int entry = 0; entry < 40; ++entry) {
    json += entry == 0 ? "{" : ",{";
    for (int i = 0; i < 4; ++i) {
      json += R"("Name":")" + std::string(40 << 10, 'n') + R"(","Ip":"10.0.0.1",)";
    }
    json += R"("Port":1})";
  }
  json += "]";
  EXPECT_LT(PeakWhileReading(json, 64 << 10), json.size() + (std::size_t{3} << 20));
  // ... and so do short ones, which share blocks: 20 MB of them fit in one.
  json = "[{";
  for (int i = 0; i < 20'000; ++i) json += R"("Name":")" + std::string(1000, 'n') + R"(",)";
  json += R"("Ip":"a"}])";
  EXPECT_LT(PeakWhileReading(json, 64 << 10), std::size_t{4} << 20);
  // A text that needs 64 KiB of room, decoded, takes a block of its own; one that needs a byte
  // less shares a block of 2 MiB.
  const std::size_t ownRoom = std::size_t{64} << 10, slack = input::DecodeSlack;
  EXPECT_LT(PeakWhileReading(R"([{"Name":")" + std::string(ownRoom - slack, 'n') + R"("}])", Whole),
            std::size_t{1} << 20);
  EXPECT_GT(
      PeakWhileReading(R"([{"Name":")" + std::string(ownRoom - slack - 1, 'n') + R"("}])", Whole),
      std::size_t{2} << 20);
  // Long texts between short ones: each takes its own length, not three times it, and the
  // short texts do not cut the room for the next long one.
  json = "[";
  for (int i = 0; i < 32; ++i) json += R"({"Ip":"10.0.0.1","Name":")" + mebibyte + R"("},)";
  json += "null]";
  EXPECT_LT(PeakWhileReading(json, 64 << 10), std::size_t{32 + 6} << 20);
  // Long texts of sizes on either side of where their room is chosen otherwise: sixteen of
  // each, between short texts, take a quarter more than their length at most, and the window.
  for (const std::size_t size :
       {std::size_t{64 << 10} - 1, std::size_t{64 << 10} + 1, std::size_t{699'051},
        std::size_t{1 << 20} + 1, std::size_t{2 << 20} + 1}) {
    SCOPED_TRACE(size);
    json = "[";
    for (int i = 0; i < 16; ++i) {
      json += R"({"Ip":"10.0.0.1","Name":")" + std::string(size, 'n') + R"("},)";
    }
    json += "null]";
    EXPECT_LT(PeakWhileReading(json, 64 << 10),
              16 * size * 5 / 4 + (std::size_t{4} << 20) + 2 * size);
  }
}

// Blocks of the shared texts' size, counted as they are handed out.
struct SharedBlocks {
  static constexpr std::size_t Bytes = std::size_t{2} << 20;
  static inline int Count = 0;
  static Block Allocate(std::size_t bytes) {
    Count += bytes == Bytes;
    return AllocateBlock(bytes);
  }
};

// The bytes of the blocks texts took for themselves: those neither of the shared texts' size,
// nor a power of two as the records' are, nor one with padding after it as the window's.
std::size_t OwnBlockBytesTaken(const std::string& json) {
  static std::size_t taken = 0;
  taken = 0;
  MemorySource source(json, Whole);
  const BlockAllocator allocate = [](std::size_t bytes) {
    constexpr std::size_t Padding = input::SyntaxChecker<input::Mapper>::Padding;
    if (bytes != SharedBlocks::Bytes && !std::has_single_bit(bytes) &&
        !std::has_single_bit(bytes - Padding)) {
      taken += bytes;
    }
    return AllocateBlock(bytes);
  };
  EXPECT_TRUE(input::ReadEntries(source, allocate).Ok());
  return taken;
}

int SharedBlocksTaken(const std::string& json) {
  SharedBlocks::Count = 0;
  MemorySource source(json, Whole);
  EXPECT_TRUE(input::ReadEntries(source, SharedBlocks::Allocate).Ok());
  return SharedBlocks::Count;
}

std::string Names(std::size_t count, std::size_t bytes) {
  std::string json = "[";
  for (std::size_t i = 0; i < count; ++i)
    json += R"({"Name":")" + std::string(bytes, 'n') + R"("},)";
  return json;
}

TEST(ReadEntries, FillsTheSharedBlockToItsEnd) {
  // 127 names of about 16 KiB fill one block of 2 MiB; each first asks for three times its
  // size, which the block's last 48 KiB cannot give, but its size fits.
  for (const std::size_t bytes : {std::size_t{16383}, std::size_t{16384}, std::size_t{16385}}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(SharedBlocksTaken(Names(127, bytes) + "null]"), 1);
  }
  // 131 names of 16,000 bytes leave 1,152 bytes of the block; a last name whose size and the
  // slack the decoder writes over come to a byte less or just as much goes there, a byte more
  // takes the next block.
  const std::size_t left = SharedBlocks::Bytes - 131 * 16'000;
  for (const std::size_t more : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(more);
    const std::string json = Names(131, 16'000) + R"({"Name":")" +
                             std::string(left - input::DecodeSlack - 1 + more, 'n') + R"("}])";
    EXPECT_EQ(SharedBlocksTaken(json), more < 2 ? 1 : 2);
  }
}

TEST(ReadEntries, PutsALongTextInTheSharedBlockWhereItFits) {
  // A name of 1,000 bytes, then one that needs all that is left of the block, a byte less or a
  // byte more: only the last takes a block of its own.
  const std::size_t left = SharedBlocks::Bytes - 1000 - input::DecodeSlack;
  for (const std::size_t more : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(more);
    const std::size_t bytes = left - 1 + more;
    const std::string json = Names(1, 1000) + R"({"Name":")" + std::string(bytes, 'n') + R"("}])";
    EXPECT_EQ(SharedBlocksTaken(json), 1);
    const std::size_t ownBlock = more < 2 ? 0 : bytes + input::DecodeSlack;
    EXPECT_EQ(OwnBlockBytesTaken(json), ownBlock);
  }
}

TEST(ReadEntries, KeepsNothingAfterAKindFault) {
  // A kind fault, then 400,000 entries whose records and texts would take 15 MB.
  std::string json = R"([{"Port":"80"})";
  for (int i = 0; i < 200'000; ++i) json += R"(,null,{"Ip":"10.0.0.1","Name":"n"})";
  json += "]";
  Outstanding::Most = Outstanding::Bytes;
  MemorySource source(json, 64 << 10);
  EXPECT_EQ(input::ReadEntries(source, Outstanding::Allocate).FailureText(),
            "json: cannot unmarshal string into Json.Port of type int64");
  EXPECT_LT(Outstanding::Most, std::size_t{2} << 20) << "the window and one block of records";
}

TEST(ReadEntries, KeepsRecordsInBlocksOfAtMostTwoMebibytes) {
  // 200,001 records of 36 bytes: their bytes, a block's room left over, and the window.
  std::string json = "[null";
  for (int i = 0; i < 200'000; ++i) json += ",null";
  json += "]";
  EXPECT_LT(PeakWhileReading(json, Whole), 36 * 200'001 + (std::size_t{4} << 20));
}

class FailingSource : public input::ByteSource {
 public:
  Result<std::size_t> Read(char* buffer, std::size_t) override {
    if (Calls++ == 0) {
      buffer[0] = '[';
      return std::size_t{1};
    }
    return Failure{"read in.json: Input/output error"};
  }
  int Calls = 0;
};

TEST(ReadEntries, PassesOnTheSourcesReadFailure) {
  FailingSource source;
  EXPECT_EQ(input::ReadEntries(source).FailureText(), "read in.json: Input/output error");
}

}  // namespace

namespace {

// The bytes of a JSON string, with the slack after them that the decoder may read.
class Raw {
 public:
  Raw(std::size_t size, char c)
      : Bytes(std::string(size, c) + std::string(input::DecodeSlack, 0)) {}
  operator std::string_view() const { return {Bytes.data(), Bytes.size() - input::DecodeSlack}; }

 private:
  std::string Bytes;
};

// Shared blocks of 256 bytes, and a block of its own for a text that needs 64 bytes of room: 48
// bytes and the decoder's slack.
constexpr input::TextBlockSizes SmallBlocks{256, 64};
constexpr std::size_t OwnFromBytes = 64 - input::DecodeSlack;

TEST(TextStore, GivesBackABlockOfItsOwnWhateverWasStoredSince) {
  input::TextStore texts(Outstanding::Allocate, SmallBlocks);
  const std::size_t before = Outstanding::Bytes;
  Outstanding::Most = before;
  input::Text name, ip;
  texts.Store(name, Raw(OwnFromBytes, 'a'));  // a block of its own
  EXPECT_EQ(Outstanding::Bytes - before, 64u);
  texts.Store(ip, Raw(1, 'x'));  // the first shared block
  EXPECT_EQ(Outstanding::Bytes - before, 64u + 256);
  texts.Store(name, Raw(300, 'b'));  // longer than the shared block's rest: the first block
  EXPECT_EQ(Outstanding::Bytes - before, 316u + 256);  // goes before the second is taken
  EXPECT_EQ(Outstanding::Most - before, 316u + 256);
  texts.Store(name, Raw(OwnFromBytes - 1, 'c'));  // shorter, in the shared block
  EXPECT_EQ(Outstanding::Bytes - before, 256u);
  EXPECT_EQ(name.View(), std::string(OwnFromBytes - 1, 'c'));
  EXPECT_EQ(ip.View(), "x");
}

TEST(TextStore, GivesBackTheEndOfTheSharedBlockWhereItIsStillTheLastThere) {
  input::TextStore texts(Outstanding::Allocate, SmallBlocks);
  const std::size_t before = Outstanding::Bytes;
  input::Text name, ip, other;
  texts.Store(name, Raw(4, 'a'));
  const char* const start = name.View().data();
  texts.Store(ip, Raw(300, 'i'));   // a block of its own: the name is still the last
  texts.Store(name, Raw(40, 'b'));  // longer
  EXPECT_EQ(name.View().data(), start);
  texts.Store(name, Raw(1, 'e'));  // shorter
  EXPECT_EQ(name.View().data(), start);
  texts.Store(name, Raw(1, 'c'));  // a byte, which it gives back too
  EXPECT_EQ(name.View().data(), start);
  texts.Store(other, Raw(2, 'd'));  // in the room the longer name gave back
  EXPECT_EQ(other.View().data(), start + 1);
  EXPECT_EQ(Outstanding::Bytes - before, 256u + 316);
  EXPECT_EQ(name.View(), "c");
  EXPECT_EQ(ip.View(), std::string(300, 'i'));
  EXPECT_EQ(other.View(), "dd");
}

TEST(TextStore, GivesBackTheSharedRoomOnceWhenATextMovesToABlockOfItsOwn) {
  input::TextStore texts(AllocateBlock, SmallBlocks);
  input::Text filler, name;
  texts.Store(filler, Raw(4, 'f'));
  texts.Store(name, Raw(4, 'a'));    // the last in the shared block
  texts.Store(name, Raw(300, 'b'));  // to a block of its own, its four bytes given back
  texts.Store(name, Raw(2, 'c'));    // where they were: nothing more is given back
  EXPECT_EQ(name.View().data(), filler.View().data() + 4);
  EXPECT_EQ(filler.View(), "ffff");
  EXPECT_EQ(name.View(), "cc");
}

TEST(TextStore, KeepsTheRoomOfATextWithOthersAfterIt) {
  // After it in its block, and in the next shared block.
  for (const std::size_t ipBytes : {std::size_t{1}, std::size_t{OwnFromBytes - 1}}) {
    SCOPED_TRACE(ipBytes);
    input::TextStore texts(AllocateBlock, SmallBlocks);
    input::Text fillers[5], name, ip;
    for (input::Text& filler : fillers) texts.Store(filler, Raw(40, 'f'));
    texts.Store(name, Raw(4, 'a'));  // leaves 52 bytes, too few for 47 bytes and the slack
    const char* const start = name.View().data();
    ASSERT_EQ(start, fillers[0].View().data() + 200);
    texts.Store(ip, Raw(ipBytes, 'x'));
    texts.Store(name, Raw(4, 'b'));
    EXPECT_EQ(name.View().data(), ip.View().data() + ipBytes);
    EXPECT_EQ(ipBytes == 1, ip.View().data() == start + 4);
    EXPECT_EQ(name.View(), "bbbb");
    EXPECT_EQ(ip.View(), std::string(ipBytes, 'x'));
  }
}

TEST(TextStore, KeepsTextsOfFourGibibytesAndMore) {
  // A room that no block backs, for the views alone: the bytes behind them are never read.
  static char bytes[8] = {};
  const std::size_t four = std::size_t{1} << 32;
  input::TextStore texts(AllocateBlock);
  for (const std::size_t size : {four + 5, four, four - 1, four - 2}) {
    SCOPED_TRACE(size);
    const input::Text text = texts.Keep(bytes, size);
    EXPECT_EQ(text.View().data(), bytes);
    EXPECT_EQ(text.View().size(), size);
  }
}

}  // namespace
