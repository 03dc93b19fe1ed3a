// The export generator: a seeded pseudo-random stream of entries, written as JSON text.
#include "bench/export_generator.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace bench {
namespace {

// splitmix64: the same numbers on every platform and standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : State(seed) {}

  std::uint64_t Next() {
    // State advances by a fixed odd step and so passes through all 2^64 values before repeating;
    // the mixing below works on a copy and never feeds back.
    std::uint64_t z = (State += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Gives 0 to bound - 1, so bound must not be zero. Each call uses up one draw: adding, dropping
  // or reordering calls changes the rest of the export for the same seed.
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
  bool PerMille(std::uint64_t chance) { return Below(1000) < chance; }
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Below(N)];
  }

 private:
  std::uint64_t State;
};

// Raw JSON text of string contents (escapes kept as written).
constexpr std::array<const char*, 12> AsciiPrefixes = {"web",   "db",     "api",         "cache",
                                                       "edge",  "worker", "auth",        "mail",
                                                       "proxy", "backup", "build agent", "gateway"};
constexpr std::array<const char*, 12> PersonNames = {"alice", "bob",   "carol",   "dave",
                                                     "erin",  "frank", "grace",   "heidi",
                                                     "ivan",  "judy",  "mallory", "Trent Lee"};
constexpr std::array<const char*, 14> NonAsciiNames = {
    "Zoë",   "José Martínez", "Łódź-gw-2", "東京-edge-3", "Müller-db",   "Ørsted",     "Şahin",
    "Ελένη", "Андрей",        "서울-node", "São Paulo-1", "naïve-cache", "🚀 launcher", "Ærø"};
// Each doubled backslash is one backslash in the output, so the four in the "slash" name are
// written as two and decode to a single one.
constexpr std::array<const char*, 10> EscapedNames = {
    "caf\\u00e9-01", "\\u6771\\u4eac-edge", "\\ud83d\\ude80 deploy", "line\\nbreak",
    "tab\\tsep",     "quote \\\"q\\\"",     "back\\\\slash",         "M\\u00fcnchen-gw",
    "slash\\/path",  "\\u00c6r\\u00f8"};
// The last spelling decodes to plain Ip, so it matches only where keys are compared after
// unescaping; the others need a comparison that ignores case.
constexpr std::array<const char*, 4> IpKeys = {"ip", "IP", "iP", "\\u0049p"};
constexpr std::array<const char*, 4> NameKeys = {"name", "NAME", "nAmE", "N\\u0061me"};
constexpr std::array<const char*, 3> PortKeys = {"port", "PORT", "pOrt"};
constexpr std::array<const char*, 4> TimestampKeys = {"timestamp", "TIMESTAMP", "TimeStamp",
                                                      "Time\\u0053tamp"};
constexpr std::array<const char*, 4> Levels = {"info", "warn", "error", "debug"};
constexpr std::array<const char*, 6> Methods = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH"};
constexpr std::array<const char*, 6> TagWords = {"prod", "eu-west", "canary",
                                                 "blue", "ipv6",    "batch"};
constexpr std::array<const char*, 5> DataCentres = {"fra1", "ams3", "nyc2", "sgp1", "lon1"};

// Both halves are finished JSON text: Entry adds the quotes around the key and copies the value as
// it is, so whoever fills a Member does the escaping.
struct Member {
  std::string Key;    // raw contents between the quotes
  std::string Value;  // JSON text
};

class Generator {
 public:
  Generator(const ExportShape& shape, const std::function<void(std::string_view)>& sink)
      : Shape(shape), Sink(sink), Rng(shape.Seed) {
    Out.reserve(FlushBytes + 4096);
  }

  // No entries give just "[]". No draw depends on Entries or FaultAtEnd, so with one seed a
  // shorter export holds the first entries of a longer one.
  void Run() {
    Out += '[';
    for (std::uint64_t i = 0; i < Shape.Entries; ++i) {
      Out += i == 0 ? "\n" : ",\n";
      Entry();
      if (Out.size() >= FlushBytes) Flush();
    }
    if (Shape.Entries > 0) Out += '\n';
    // Either bracket is one byte, so a faulty export differs from the good one in this byte alone,
    // not in length.
    Out += Shape.FaultAtEnd ? '}' : ']';
    Flush();
  }

 private:
  static constexpr std::size_t FlushBytes = 64 * 1024;

  // The sink sees a view into Out, which is then emptied and refilled, so it must use or copy the
  // bytes before it returns.
  void Flush() {
    if (!Out.empty()) Sink(Out);
    Out.clear();
  }

  std::string Format(const char* format, auto... values) {
    char text[64];
    // The returned length leaves out the terminator and becomes the string's size, so a result
    // must fit in 63 characters; the longest IPv6 address takes 39.
    const int length = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, static_cast<std::size_t>(length));
  }

  static std::string Quoted(std::string_view raw) {
    std::string text = "\"";
    text += raw;
    text += '"';
    return text;
  }

  // The other spelling is taken 12% of the time. Callers pass it as Rng.Pick(...), which runs
  // before this body, so its draw is spent even when the usual key wins.
  std::string Key(const char* usual, const char* other) {
    return Rng.PerMille(120) ? std::string(other) : std::string(usual);
  }

  std::string Ipv4() {
    // The bounds are cumulative: 0-39 gives 10.x (40%), 40-59 192.168.x (20%), 60-74 172.16.x to
    // 172.31.x (15%), and the other 25% start with an octet from 1 to 223, below multicast.
    const std::uint64_t kind = Rng.Below(100);
    if (kind < 40) return Format("10.%u.%u.%u", Octet(), Octet(), Octet());
    if (kind < 60) return Format("192.168.%u.%u", Octet(), Octet());
    if (kind < 75)
      return Format("172.%u.%u.%u", 16 + static_cast<unsigned>(Rng.Below(16)), Octet(), Octet());
    return Format("%u.%u.%u.%u", 1 + static_cast<unsigned>(Rng.Below(223)), Octet(), Octet(),
                  Octet());
  }

  unsigned Octet() { return static_cast<unsigned>(Rng.Below(256)); }
  unsigned Group() { return static_cast<unsigned>(Rng.Below(65536)); }

  std::string Ipv6() {
    const std::uint64_t kind = Rng.Below(100);
    if (kind < 45) {
      // %x does not pad, so a group of 10 is written as a and a zero group as 0; the "::" stands
      // for the two groups left out.
      return Format("2001:db8:%x:%x::%x:%x", Group(), Group(), Group(), Group());
    }
    if (kind < 70) return Format("fe80::%x:%x:%x:%x", Group(), Group(), Group(), Group());
    if (kind < 90) {
      return Format("2a02:%x:%x:%x:%x:%x:%x:%x", Group(), Group(), Group(), Group(), Group(),
                    Group(), Group());
    }
    if (kind < 97) return Format("::ffff:%u.%u.%u.%u", Octet(), Octet(), Octet(), Octet());
    return "::1";
  }

  // The Name member's value, or nothing for a missing Name.
  std::optional<std::string> NameValue() {
    // Out of 1000: 40 empty, 15 null, 10 missing, 60 non-ASCII, 30 escaped, 400 a prefix with a
    // number such as web-007, and 445 a person's name. Null is still a member; missing makes Entry
    // leave it out.
    const std::uint64_t kind = Rng.Below(1000);
    if (kind < 40) return "\"\"";
    if (kind < 55) return "null";
    if (kind < 65) return std::nullopt;
    if (kind < 125) return Quoted(Rng.Pick(NonAsciiNames));
    if (kind < 155) return Quoted(Rng.Pick(EscapedNames));
    if (kind < 555) {
      return Quoted(std::string(Rng.Pick(AsciiPrefixes)) +
                    Format("-%03u", static_cast<unsigned>(1 + Rng.Below(999))));
    }
    return Quoted(Rng.Pick(PersonNames));
  }

  std::string PortValue() {
    const std::uint64_t kind = Rng.Below(100);
    if (kind < 30) return "443";
    if (kind < 40) return "80";
    if (kind < 45) return "22";
    if (kind < 50) return "8080";
    if (kind < 53) return "5432";
    if (kind < 55) return "3306";
    if (kind < 56) return Format("%u", static_cast<unsigned>(1 + Rng.Below(1023)));
    return Format("%u", static_cast<unsigned>(1024 + Rng.Below(64512)));
  }

  std::string TimestampValue() {
    // Seconds run from 1600000000 to 1799999999, so they have ten digits in every form below.
    const auto seconds = static_cast<unsigned long long>(1'600'000'000 + Rng.Below(200'000'000));
    const std::uint64_t kind = Rng.Below(100);
    // The padding keeps the fraction true: a draw of 7 must read .007, not .7.
    if (kind < 55) return Format("%llu.%03u", seconds, static_cast<unsigned>(Rng.Below(1000)));
    if (kind < 75) return Format("%llu.%06u", seconds, static_cast<unsigned>(Rng.Below(1000000)));
    if (kind < 87) return Format("%llu", seconds);
    if (kind < 95) return Format("%llu.%u", seconds, static_cast<unsigned>(Rng.Below(10)));
    // 1.712345678123e9 and the like.
    const std::string digits = Format("%llu%03u", seconds, static_cast<unsigned>(Rng.Below(1000)));
    // The point goes after the first of thirteen digits; exponent 9 moves it back behind the
    // tenth, where the milliseconds begin.
    return digits.substr(0, 1) + "." + digits.substr(1) + (Rng.PerMille(500) ? "e9" : "E+9");
  }

  Member Unknown() {
    switch (Rng.Below(5)) {
      case 0:
        return {"Level", Quoted(Rng.Pick(Levels))};
      case 1:
        return {"Message",
                Quoted(std::string(Rng.Pick(Methods)) +
                       Format(" /api/v1/items/%u %u", static_cast<unsigned>(Rng.Below(100000)),
                              Rng.PerMille(900) ? 200u : 404u))};
      case 2: {
        std::string tags = "[";
        const std::uint64_t count = 1 + Rng.Below(3);
        for (std::uint64_t i = 0; i < count; ++i) {
          if (i > 0) tags += ", ";
          tags += Quoted(Rng.Pick(TagWords));
        }
        return {"Tags", tags + "]"};
      }
      case 3:
        return {"Meta", Format("{\"pid\": %u, ", static_cast<unsigned>(Rng.Below(65536))) +
                            "\"host\": {\"dc\": " + Quoted(Rng.Pick(DataCentres)) +
                            Format(", \"rack\": %u}, ", static_cast<unsigned>(Rng.Below(64))) +
                            "\"ok\": " + (Rng.PerMille(900) ? "true" : "false") +
                            ", \"trace\": null, " +
                            Format("\"ratio\": 0.%02u, \"scale\": -1.5e-3}",
                                   static_cast<unsigned>(Rng.Below(100)))};
      default:
        return {"seq", Format("%llu", static_cast<unsigned long long>(Rng.Below(1'000'000'000)))};
    }
  }

  void Entry() {
    std::vector<Member> members;
    members.reserve(7);
    members.push_back({Key("Ip", Rng.Pick(IpKeys)), Quoted(Rng.PerMille(750) ? Ipv4() : Ipv6())});
    if (auto name = NameValue()) members.push_back({Key("Name", Rng.Pick(NameKeys)), *name});
    members.push_back({Key("Port", Rng.Pick(PortKeys)), PortValue()});
    members.push_back({Key("Timestamp", Rng.Pick(TimestampKeys)), TimestampValue()});
    if (Rng.PerMille(120)) {
      const std::uint64_t count = 1 + Rng.Below(2);
      for (std::uint64_t i = 0; i < count; ++i) {
        // With four members the position runs from 0, before the first, to 4, after the last. A
        // second insertion counts the first one too.
        const auto at = static_cast<std::ptrdiff_t>(Rng.Below(members.size() + 1));
        members.insert(members.begin() + at, Unknown());
      }
    }
    if (Rng.PerMille(100)) {
      // Fisher-Yates shuffle from the back: each position swaps with one at or before it. Ip, Port
      // and Timestamp are always present, so size() - 1 cannot wrap below zero.
      for (std::size_t i = members.size() - 1; i > 0; --i) {
        std::swap(members[i], members[Rng.Below(i + 1)]);
      }
    }
    const bool pretty = Rng.PerMille(100);
    Out += pretty ? "  {" : "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) Out += ',';
      if (pretty) Out += "\n    ";
      Out += '"';
      Out += members[i].Key;
      Out += pretty ? "\": " : "\":";
      Out += members[i].Value;
    }
    Out += pretty ? "\n  }" : "}";
  }

  // Held by reference, as Sink is, so both must outlive the generator; GenerateExport keeps it for
  // one call only.
  const ExportShape& Shape;
  const std::function<void(std::string_view)>& Sink;
  Random Rng;
  std::string Out;
};

}  // namespace

void GenerateExport(const ExportShape& shape, const std::function<void(std::string_view)>& sink) {
  Generator(shape, sink).Run();
}

std::string GenerateExport(const ExportShape& shape) {
  std::string text;
  GenerateExport(shape, [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace bench
