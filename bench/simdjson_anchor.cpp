// simdjson_anchor: how fast a SIMD JSON parser gets the four fields out of an export, to time
// logconv against. It writes no records, only a summary line.
//
// Usage: simdjson_anchor EXPORT
//
// It walks the top-level array (or null) of objects (or nulls) with simdjson's On-Demand API,
// matches keys as logconv does (exactly, else without regard to ASCII case, on the unescaped
// key), reads Ip and Name as strings, Port as a 64-bit integer and Timestamp as a double, and
// skips other members and nulls. Each value it reads (a string's size and last byte) goes into a
// checksum printed with the entry count, so that none of the work can be optimised away. Any
// simdjson error is printed on standard error and exits with 1. Unlike logconv, simdjson rejects
// text after the top-level array; the generated exports have none.
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

namespace ondemand = simdjson::ondemand;

enum class Field { Ip, Name, Port, Timestamp, Other };

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view key, std::string_view lowerName) {
  if (key.size() != lowerName.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (LowerAscii(key[i]) != lowerName[i]) return false;
  }
  return true;
}

Field FieldOf(std::string_view key) {
  // The exact spelling is by far the most common, so it is tried before folding case.
  if (key == "Ip") return Field::Ip;
  if (key == "Name") return Field::Name;
  if (key == "Port") return Field::Port;
  if (key == "Timestamp") return Field::Timestamp;
  if (EqualIgnoringAsciiCase(key, "ip")) return Field::Ip;
  if (EqualIgnoringAsciiCase(key, "name")) return Field::Name;
  if (EqualIgnoringAsciiCase(key, "port")) return Field::Port;
  if (EqualIgnoringAsciiCase(key, "timestamp")) return Field::Timestamp;
  return Field::Other;
}

void Check(simdjson::error_code error, const char* step) {
  if (error == simdjson::SUCCESS) return;
  std::fprintf(stderr, "simdjson_anchor: %s: %s\n", step, simdjson::error_message(error));
  std::exit(1);
}

// True where the value is a JSON null, which leaves its field as it was.
bool IsNull(ondemand::value& value) {
  bool isNull = false;
  Check(value.is_null().get(isNull), "null");
  return isNull;
}

struct Totals {
  std::uint64_t Entries = 0;
  std::uint64_t Checksum = 0;
};

// Mixes a value into the checksum; the order of the values matters to it.
void Mix(Totals& totals, std::uint64_t value) {
  totals.Checksum = (totals.Checksum ^ value) * 0x100000001B3u;
}

void Member(ondemand::field& member, Totals& totals) {
  std::string_view key;
  Check(member.unescaped_key().get(key), "key");
  const Field field = FieldOf(key);
  if (field == Field::Other) return;  // the iterator skips the value on its next step
  ondemand::value value = member.value();
  if (IsNull(value)) return;
  switch (field) {
    case Field::Ip:
    case Field::Name: {
      std::string_view text;
      Check(value.get_string().get(text), "string");
      Mix(totals, text.size());
      if (!text.empty()) Mix(totals, static_cast<unsigned char>(text.back()));
      break;
    }
    case Field::Port: {
      std::int64_t port = 0;
      Check(value.get_int64().get(port), "Port");
      Mix(totals, static_cast<std::uint64_t>(port));
      break;
    }
    case Field::Timestamp: {
      double unixSeconds = 0;
      Check(value.get_double().get(unixSeconds), "Timestamp");
      Mix(totals, static_cast<std::uint64_t>(static_cast<std::int64_t>(unixSeconds)));
      break;
    }
    case Field::Other:
      break;
  }
}

void Entry(ondemand::value& element, Totals& totals) {
  ++totals.Entries;
  if (IsNull(element)) return;
  ondemand::object object;
  Check(element.get_object().get(object), "entry");
  for (auto result : object) {
    ondemand::field member;
    Check(std::move(result).get(member), "member");
    Member(member, totals);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s EXPORT\n", argv[0]);
    return 2;
  }
  simdjson::padded_string json;
  Check(simdjson::padded_string::load(argv[1]).get(json), argv[1]);
  ondemand::parser parser;
  ondemand::document document;
  Check(parser.iterate(json).get(document), "document");
  Totals totals;
  bool isNull = false;
  Check(document.is_null().get(isNull), "document");
  if (!isNull) {
    ondemand::array entries;
    Check(document.get_array().get(entries), "export");
    for (auto result : entries) {
      ondemand::value element;
      Check(std::move(result).get(element), "element");
      Entry(element, totals);
    }
  }
  std::printf("%llu entries, checksum %016llx (simdjson %d.%d.%d, %s)\n",
              static_cast<unsigned long long>(totals.Entries),
              static_cast<unsigned long long>(totals.Checksum), simdjson::SIMDJSON_VERSION_MAJOR,
              simdjson::SIMDJSON_VERSION_MINOR, simdjson::SIMDJSON_VERSION_REVISION,
              simdjson::get_active_implementation()->name().c_str());
  return 0;
}
