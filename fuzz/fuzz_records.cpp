// Fuzz target from bytes to records: input::ReadEntries, then output::RecordWriter over a zone
// made from the input, each record held to one built here the plain way. The list is written
// whole, so that many timestamps go through one renderer, and may be written again in pieces of
// a few entries, each through a writer of its own, whose renderer has one to eight slots: days
// one to eight apart share a slot there, while in the whole list only days as many apart as it
// has entries (rounded up to a power of two) do.
//
// Input: a zone, then an export. Missing bytes count as zero.
// - Byte 0: bits 0-3 the count C of the zone's changes; bits 4-6 the entries of each piece (0:
//   the list is written whole only); bit 7 set: the export is built from entry recipes, else it
//   is the JSON text itself.
// - Bytes 1-2: the stretch before every change: an offset code and an answer code.
// - C changes of 4 bytes: where the change is (two bytes), then the offset code and the answer
//   code of the stretch it starts. Where: the top two bits of the first byte choose
//   0: the previous change (the first entry's second for the first change) plus or minus the
//      second byte times a unit of 1 s to 2^32 s, and -1 to 2 s more;
//   1: the second of the entry the second byte names (modulo their count), -32 to 31 s off;
//   2, 3: the local midnight of that entry's second under the offset that comes in (2) or goes
//      out (3), one day before to two days after, -8 to 7 s off.
//   Changes are then put in order; of two at the same second the later in that order stands.
// - An offset code: 0 no answer (the zone has none there), 1 zero, 2-127 whole quarter hours
//   from -15:30 to +15:45, 128-223 offsets within a day that carry seconds, west and east,
//   224-255 the ends: a day and more (to the 32-bit ends), and the seconds around the hours.
// - An answer code: bits 0-1 say what second a span the zone gives holds for: 0 its stretch
//   whole; 1 its stretch but a margin at each end that is not the instant's; 2 a window around
//   the instant within its stretch; 3 the instant alone. The margins and windows, 1 s to 2^40 s,
//   come from the rest of the code and the instant.
// - The export: the JSON text itself; or 4 bytes an entry: the timestamp (a kind and a unit or
//   tweak, then a magnitude; see BuiltTimestamp; one kind takes a 64-bit second from 8 bytes
//   more), the Name's length (codes below 224 modulo 48, the rest 100 to 3200 by hundreds;
//   beyond 8 KiB of names in all only its length modulo 32 counts) and a byte of the Ip's
//   length (low nibble) and the Port (high nibble), written out as an export.
//
// Properties checked:
// - a built export reads; of a JSON text that does not read there is nothing more to check;
// - each writer, of the whole list and of each piece, writes one record per entry, each in one
//   write, and reports no failure;
// - each record is, field by field, a line feed but for the first, the timestamp truncated
//   toward zero to whole seconds (clamped to the 64-bit range) as a local date-time worked out
//   here in 128-bit arithmetic from the zone's offset at that second (the year with at least
//   four digits and a minus sign before year 0, the zone "Z" at a zero or unknown offset, else
//   the offset's hours and minutes, its seconds dropped), then ';' Ip ';' the Name or "null"
//   where it is empty ';' the Port;
// - the zone is asked only while records are written, and only about the second of the record
//   being rendered; every span it gives holds that second and has the offset throughout;
// - an empty Name has become "null" in the list;
// - the record buffer is as large as the writer asked for, no larger, so that AddressSanitizer
//   sees a record written past it.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/reader.h"
#include "output/writer.h"

namespace {

__extension__ typedef __int128 Int128;

constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Day = 86400;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

std::int64_t Clamp(Int128 value) {
  return value < Lowest ? Lowest : value > Highest ? Highest : static_cast<std::int64_t>(value);
}

// value / divisor rounded toward negative infinity, for divisor > 0.
Int128 FloorDivide(Int128 value, Int128 divisor) {
  const Int128 quotient = value / divisor;
  return value % divisor < 0 ? quotient - 1 : quotient;
}

// ---- the plain rendering ----

// The whole seconds a float holds, truncated toward zero and clamped to the 64-bit range, in
// long double, which holds every float exactly. A NaN, which the reader never stores, is 0.
std::int64_t TruncatedSeconds(float timestamp) {
  if (std::isnan(timestamp)) return 0;
  const long double truncated = std::trunc(static_cast<long double>(timestamp));
  if (truncated >= 9223372036854775807.0L) return Highest;
  if (truncated <= -9223372036854775808.0L) return Lowest;
  return static_cast<std::int64_t>(truncated);
}

struct CivilTime {
  std::int64_t Year;  // within 3 * 10^11 of year 0, where 64-bit seconds and offsets reach
  int Month, Day, Hour, Minute, Second;
};

// The civil time `offsetSeconds` east of UTC at `unixSeconds`: the days since 0000-03-01
// taken apart into cycles of 400, 100, 4 and 1 years, so that a leap day ends each cycle.
CivilTime LocalTime(std::int64_t unixSeconds, std::int32_t offsetSeconds) {
  const Int128 local = Int128{unixSeconds} + offsetSeconds;
  const Int128 days = FloorDivide(local, Day);
  const auto secondOfDay = static_cast<int>(local - days * Day);
  const Int128 sinceMarch = days + 719468;  // 0000-03-01 is 719468 days before 1970-01-01
  const Int128 cycles = FloorDivide(sinceMarch, 146097);
  auto rest = static_cast<int>(sinceMarch - cycles * 146097);  // [0, 146096]
  const int centuries = std::min(rest / 36524, 3);
  rest -= centuries * 36524;
  const int quads = rest / 1461;
  rest -= quads * 1461;
  const int years = std::min(rest / 365, 3);
  rest -= years * 365;  // the day of a year that starts on March 1st, [0, 365]
  static const int MonthStarts[] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337, 366};
  int month = 0;
  while (rest >= MonthStarts[month + 1]) ++month;
  const int civilMonth = month < 10 ? month + 3 : month - 9;
  return {static_cast<std::int64_t>(cycles * 400 + centuries * 100 + quads * 4 + years +
                                    (civilMonth <= 2 ? 1 : 0)),
          civilMonth,
          rest - MonthStarts[month] + 1,
          secondOfDay / 3600,
          secondOfDay / 60 % 60,
          secondOfDay % 60};
}

// `value` with at least `leastDigits` digits; returns the end.
char* PutNumber(std::uint64_t value, int leastDigits, char* out) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = count; i < leastDigits; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

constexpr std::size_t MostTimestampBytes = 64;  // a year of 12 digits and 6 of offset hours fit

// The rendering of `unixSeconds` where the zone answers `offset`; returns its end.
char* PutTimestamp(std::int64_t unixSeconds, std::optional<std::int32_t> offset, char* out) {
  const std::int32_t offsetSeconds = offset.value_or(0);
  const CivilTime t = LocalTime(unixSeconds, offsetSeconds);
  if (t.Year < 0) *out++ = '-';
  out = PutNumber(
      t.Year < 0 ? 0 - static_cast<std::uint64_t>(t.Year) : static_cast<std::uint64_t>(t.Year), 4,
      out);
  const std::pair<char, int> fields[] = {
      {'-', t.Month}, {'-', t.Day}, {'T', t.Hour}, {':', t.Minute}, {':', t.Second}};
  for (const auto& [separator, value] : fields) {
    *out++ = separator;
    out = PutNumber(static_cast<std::uint64_t>(value), 2, out);
  }
  if (offsetSeconds == 0) {
    *out++ = 'Z';
    return out;
  }
  const auto magnitude = static_cast<std::uint64_t>(std::abs(std::int64_t{offsetSeconds}));
  *out++ = offsetSeconds < 0 ? '-' : '+';
  out = PutNumber(magnitude / 3600, 2, out);
  *out++ = ':';
  return PutNumber(magnitude / 60 % 60, 2, out);
}

// ---- the zone ----

std::optional<std::int32_t> OffsetOfCode(std::uint8_t code) {
  if (code == 0) return std::nullopt;
  if (code == 1) return 0;
  if (code < 128) return (code - 2 - 62) * 900;
  if (code < 224) {
    // Half hours and 1 to 59 s, up to 23:30:59 either way.
    const int k = code - 128;
    const int magnitude = (k >> 1) * 1800 + 1 + k * 7 % 59;
    return (k & 1) != 0 ? -magnitude : magnitude;
  }
  static const std::int32_t Ends[32] = {86399,
                                        -86399,
                                        86400,
                                        -86400,
                                        86401,
                                        -86401,
                                        90000,
                                        -90000,
                                        172800,
                                        -172800,
                                        1 << 30,
                                        -(1 << 30),
                                        std::numeric_limits<std::int32_t>::max(),
                                        std::numeric_limits<std::int32_t>::min(),
                                        1,
                                        -1,
                                        59,
                                        -59,
                                        60,
                                        -60,
                                        61,
                                        -61,
                                        3599,
                                        -3599,
                                        3601,
                                        -3601,
                                        50400,
                                        -43200,
                                        46800,
                                        -45900,
                                        20700,
                                        -34200};
  return Ends[code - 224];
}

constexpr std::int64_t Margins[16] = {
    1,     2,     59,     60,     3599,   3600,    43200,    86399,
    86400, 86401, 172799, 172800, 604800, 2629746, 31556952, std::int64_t{1} << 40};

struct Stretch {
  std::int64_t First;  // its first second; the next stretch's First ends it
  std::optional<std::int32_t> Offset;
  std::uint8_t AnswerCode;
};

class Zone {
 public:
  // `stretches` in order of First, the first at Lowest, no two at the same second.
  explicit Zone(std::vector<Stretch> stretches) : Stretches(std::move(stretches)) {}

  std::optional<std::int32_t> OffsetAt(std::int64_t unixSeconds) const {
    return Stretches[Find(unixSeconds)].Offset;
  }

  // What the zone tells the renderer: the offset, and seconds around the instant over which it
  // holds, as the stretch's answer code has them.
  calendar::OffsetSpan Answer(std::int64_t unixSeconds) const {
    const std::size_t at = Find(unixSeconds);
    const Stretch& stretch = Stretches[at];
    const std::int64_t first = stretch.First;
    const std::int64_t last = at + 1 < Stretches.size() ? Stretches[at + 1].First - 1 : Highest;
    const std::uint8_t code = stretch.AnswerCode;
    const std::int64_t margin = Margins[(code >> 2) & 15];
    calendar::OffsetSpan span{stretch.Offset, first, last};
    switch (code & 3) {
      case 0:
        break;
      case 1: {
        // A zone unsure of the seconds near its changes, but for the instant asked about.
        const std::int64_t from = first == Lowest ? first : Clamp(Int128{first} + margin);
        const std::int64_t to = last == Highest ? last : Clamp(Int128{last} - margin);
        span.First = unixSeconds >= from ? from : unixSeconds;
        span.Last = unixSeconds <= to ? to : unixSeconds;
        break;
      }
      case 2: {
        const std::int64_t after =
            Margins[((std::uint64_t{code} >> 4) + static_cast<std::uint64_t>(unixSeconds)) & 15];
        span.First = std::max(first, Clamp(Int128{unixSeconds} - margin));
        span.Last = std::min(last, Clamp(Int128{unixSeconds} + after));
        break;
      }
      default:
        span.First = span.Last = unixSeconds;
    }
    return span;
  }

 private:
  std::size_t Find(std::int64_t unixSeconds) const {
    const auto after = std::upper_bound(
        Stretches.begin(), Stretches.end(), unixSeconds,
        [](std::int64_t second, const Stretch& stretch) { return second < stretch.First; });
    return static_cast<std::size_t>(after - Stretches.begin()) - 1;
  }

  std::vector<Stretch> Stretches;
};

// Reads the input's bytes in order; past the end, zeros.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
  std::uint8_t Next() { return At < Size ? Data[At++] : (At++, std::uint8_t{0}); }
  std::string_view Rest() const {
    return At < Size ? std::string_view(reinterpret_cast<const char*>(Data) + At, Size - At)
                     : std::string_view();
  }

 private:
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0;
};

struct ZoneRecipe {
  std::size_t Changes;
  std::size_t PieceEntries;  // 0: the list is written whole only
  bool BuiltExport;
  std::uint8_t Bytes[3 + 4 * 15];  // the header's bytes: the first stretch, then each change
};

ZoneRecipe ReadZoneRecipe(InputBytes& input) {
  ZoneRecipe recipe{};
  const std::uint8_t head = input.Next();
  recipe.Changes = head & 15;
  recipe.PieceEntries = (head >> 4) & 7;
  recipe.BuiltExport = (head & 0x80) != 0;
  recipe.Bytes[0] = head;
  for (std::size_t i = 1; i < 3 + 4 * recipe.Changes; ++i) recipe.Bytes[i] = input.Next();
  return recipe;
}

// The offset codes of the recipe's stretches, in its order: the first stretch, then each change.
std::optional<std::int32_t> RecipeOffset(const ZoneRecipe& recipe, std::size_t stretch) {
  return OffsetOfCode(recipe.Bytes[stretch == 0 ? 1 : 3 + 4 * (stretch - 1) + 2]);
}

constexpr std::int64_t Units[8] = {1,       60,      3600,     Day,
                                   7 * Day, 2629746, 31556952, std::int64_t{1} << 32};

// The second at which local midnight falls under `offset`, of the local day of `unixSeconds`
// plus `days`.
std::int64_t LocalMidnight(std::int64_t unixSeconds, std::optional<std::int32_t> offset, int days) {
  const std::int32_t offsetSeconds = offset.value_or(0);
  const Int128 localDay = FloorDivide(Int128{unixSeconds} + offsetSeconds, Day) + days;
  return Clamp(localDay * Day - offsetSeconds);
}

Zone MakeZone(const ZoneRecipe& recipe, const std::vector<std::int64_t>& seconds) {
  std::vector<Stretch> stretches = {{Lowest, RecipeOffset(recipe, 0), recipe.Bytes[2]}};
  const auto entrySecond = [&](std::uint8_t index) {
    return seconds.empty() ? 0 : seconds[index % seconds.size()];
  };
  std::int64_t previous = entrySecond(0);
  for (std::size_t i = 0; i < recipe.Changes; ++i) {
    const std::uint8_t* const change = recipe.Bytes + 3 + 4 * i;
    const std::uint8_t how = change[0], magnitude = change[1];
    std::int64_t at = 0;
    switch (how >> 6) {
      case 0: {
        const Int128 step = Int128{magnitude} * Units[(how >> 1) & 7];
        at = Clamp(Int128{previous} + ((how & 1) != 0 ? -step : step) + ((how >> 4) & 3) - 1);
        break;
      }
      case 1:
        at = Clamp(Int128{entrySecond(magnitude)} + (how & 63) - 32);
        break;
      default: {
        const std::optional<std::int32_t> offset =
            RecipeOffset(recipe, (how >> 6) == 2 ? i + 1 : i);
        at = Clamp(Int128{LocalMidnight(entrySecond(magnitude), offset, ((how >> 4) & 3) - 1)} +
                   (how & 15) - 8);
      }
    }
    stretches.push_back({at, RecipeOffset(recipe, i + 1), change[3]});
    previous = at;
  }
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const Stretch& a, const Stretch& b) { return a.First < b.First; });
  std::vector<Stretch> kept;
  for (const Stretch& stretch : stretches) {
    if (!kept.empty() && kept.back().First == stretch.First) kept.pop_back();
    kept.push_back(stretch);
  }
  return Zone(std::move(kept));
}

// ---- the built export ----

constexpr std::size_t LongestName = 3200;
constexpr std::size_t NameBudgetBytes = std::size_t{8} << 10;

// Seconds off a midnight or another entry's second, by a five-bit code: 0 and 1 s either way
// the likeliest, as the ends of what the renderer keeps are.
constexpr int Tweaks[32] = {0,  0, 0,  0, 0,  0, 0,  0, -1,  -1, -1,  -1, 1,   1,  1,   1,
                            -2, 2, -3, 3, -5, 5, -8, 8, -15, 15, -16, 16, -59, 59, -60, 60};

// An entry's recipe: its four bytes, and the second that eight more give for the raw kind.
struct EntryRecipe {
  const std::uint8_t* Bytes;
  std::int64_t RawSecond;
};

bool IsRaw(std::uint8_t kind) { return kind >> 5 == 0 && (kind & 31) >= 16; }

std::vector<EntryRecipe> SplitRecipes(std::string_view bytes) {
  std::vector<EntryRecipe> recipes;
  const auto* const data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    EntryRecipe recipe{data + at, 0};
    at += 4;
    if (IsRaw(recipe.Bytes[0])) {
      std::uint8_t raw[8] = {};
      std::memcpy(raw, data + at, std::min<std::size_t>(8, bytes.size() - at));
      std::memcpy(&recipe.RawSecond, raw, sizeof raw);  // the host's order: any will do
      at = std::min(at + 8, bytes.size());
    }
    recipes.push_back(recipe);
  }
  return recipes;
}

// The timestamp of entry `index` from its recipe's first two bytes: the kind (top three bits)
// and a unit or tweak (`low`, five bits), then a magnitude `step` (signed):
//   0: the previous entry's second plus step seconds, for `low` below 16; from 16 on, the
//      64-bit second of the eight bytes after the recipe, which libFuzzer's comparison hints
//      can set to a bound the renderer compares with;
//   1: the previous second plus step units (1 s to 2^32 s), -2 to 1 s more;
//   2: the UTC midnight of the previous second's day plus step days, Tweaks[low] s more;
//   3: the local midnight, under the offset of the stretch that `low` names (in the recipe's
//      order), of the previous second's local day, -8 to 7 days and -8 to 7 s off;
//   4: a far second (years 0 and 9999, 2^24 to 2^62 and the 64-bit ends), -8 to 7 days and
//      Tweaks[low] s off;
//   5: the previous timestamp plus step times 2^(low - 20), fractions included;
//   6: the second of an earlier entry, Tweaks[low] s off;
//   7: the previous second plus step times as many days as the renderer of the whole list
//      has slots, so that the days share a slot, Tweaks[low] s more.
float BuiltTimestamp(const EntryRecipe& entry, std::size_t index,
                     const std::vector<float>& timestamps, std::size_t slots,
                     const ZoneRecipe& recipe) {
  const std::uint8_t kind = entry.Bytes[0], magnitude = entry.Bytes[1];
  const int low = kind & 31, tweak = Tweaks[low];
  const auto step = static_cast<std::int8_t>(magnitude);
  const float previousTimestamp = index == 0 ? 0.0f : timestamps[index - 1];
  const std::int64_t previous = TruncatedSeconds(previousTimestamp);
  Int128 second = 0;
  switch (kind >> 5) {
    case 0:
      second = IsRaw(kind) ? Int128{entry.RawSecond} : Int128{previous} + step;
      break;
    case 1:
      second = Int128{previous} + Int128{step} * Units[low & 7] + (low >> 3) - 2;
      break;
    case 2:
      second = Int128{LocalMidnight(previous, 0, step)} + tweak;
      break;
    case 3:
      second =
          Int128{LocalMidnight(
              previous, RecipeOffset(recipe, static_cast<std::size_t>(low) % (recipe.Changes + 1)),
              (magnitude >> 4) - 8)} +
          (magnitude & 15) - 8;
      break;
    case 4: {
      static const std::int64_t Far[16] = {-62167219200,  // 0000-01-01T00:00:00Z
                                           253402300800,  // 10000-01-01T00:00:00Z
                                           -62167219200 + 366 * Day,
                                           253402300800 - 365 * Day,
                                           std::int64_t{1} << 24,
                                           std::int64_t{1} << 31,
                                           -(std::int64_t{1} << 31),
                                           std::int64_t{1} << 35,
                                           std::int64_t{1} << 40,
                                           -(std::int64_t{1} << 40),
                                           std::int64_t{1} << 60,
                                           -(std::int64_t{1} << 60),
                                           std::int64_t{1} << 62,
                                           Highest,
                                           Lowest,
                                           1700000000};
      second = Int128{Far[magnitude & 15]} + Int128{(magnitude >> 4) - 8} * Day + tweak;
      break;
    }
    case 5: {
      const long double sum = static_cast<long double>(previousTimestamp) +
                              std::ldexp(static_cast<long double>(step), low - 20);
      const auto timestamp = static_cast<float>(sum);
      return std::isfinite(timestamp) ? timestamp : previousTimestamp;
    }
    case 6:
      second =
          index == 0
              ? 0
              : Int128{TruncatedSeconds(timestamps[index - 1 - std::size_t{magnitude} % index])} +
                    tweak;
      break;
    default:
      second = Int128{previous} + Int128{step} * static_cast<std::int64_t>(slots) * Day + tweak;
  }
  return static_cast<float>(Clamp(second));
}

// 26 characters from `first` on, over and over, so that a text of up to LongestName of them
// is one slice from any of the 26 places along the cycle: the bytes of names add up.
std::string Cycle(char first) {
  std::string cycle;
  for (int i = 0; i < static_cast<int>(LongestName) + 26; ++i) {
    cycle += static_cast<char>(first + i % 26);
  }
  return cycle;
}

// An export of one entry per recipe in `bytes`.
std::string BuildExport(std::string_view bytes, const ZoneRecipe& recipe) {
  static const std::size_t IpLengths[16] = {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 39, 45};
  static const std::int64_t Ports[16] = {0,       80,       443,     65535, -1,    9,
                                         10,      99,       100,     9999,  10000, 999999,
                                         1000000, -1000000, Highest, Lowest};
  static const std::string Letters = Cycle('a'), IpCharacters = Cycle('0');
  const std::vector<EntryRecipe> recipes = SplitRecipes(bytes);
  const std::size_t count = recipes.size();
  const std::size_t slots = std::bit_ceil(std::min(count, output::TimestampRenderer::MostSlots));
  std::vector<float> timestamps;
  timestamps.reserve(count);
  std::string json;
  json.reserve(2 + count * 96 + NameBudgetBytes);  // one piece of memory, not a series
  json += '[';
  std::size_t nameBytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    timestamps.push_back(BuiltTimestamp(recipes[i], i, timestamps, slots, recipe));
    const std::uint8_t nameCode = recipes[i].Bytes[2], shape = recipes[i].Bytes[3];
    std::size_t nameLength = nameCode < 224 ? nameCode % 48u : std::size_t{nameCode - 223u} * 100;
    if (nameBytes + nameLength > NameBudgetBytes) nameLength %= 32;
    nameBytes += nameLength;
    if (i > 0) json += ',';
    json += R"({"Ip":")";
    json.append(IpCharacters, i % 26, IpLengths[shape & 15]);
    json += R"(","Name":")";
    json.append(Letters, i % 26, nameLength);
    json += R"(","Port":)";
    json += std::to_string(Ports[shape >> 4]);
    json += R"(,"Timestamp":)";
    char number[32];
    json.append(number, std::to_chars(number, number + sizeof number, timestamps.back()).ptr);
    json += '}';
  }
  json += ']';
  return json;
}

// ---- reading and writing ----

class WholeSource : public input::ByteSource {
 public:
  explicit WholeSource(std::string_view bytes) : Bytes(bytes) {}
  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    const std::size_t size = std::min(capacity, Bytes.size());
    if (size == 0) return size;  // an empty view may have no data to copy from
    std::memcpy(buffer, Bytes.data(), size);
    Bytes.remove_prefix(size);
    return size;
  }

 private:
  std::string_view Bytes;
};

// Exactly the bytes asked for, so that AddressSanitizer sees a write past the record buffer.
Block ExactBlock(std::size_t bytes) {
  return Block(new char[bytes], bytes, [](char* data, std::size_t) { delete[] data; });
}

constexpr input::TextBlockSizes SmallTextBlocks{std::size_t{16} << 10, std::size_t{4} << 10};

// What each record must be, as the entries held before writing.
struct Expected {
  std::vector<std::int64_t> Seconds;
  std::vector<std::string_view> Ips, Names;
  std::vector<std::int64_t> Ports;
  // The renderings of the seconds, one after another, worked out once for the list and its
  // pieces: TimestampEnds[k] is where entry k's ends.
  std::string Timestamps;
  std::vector<std::size_t> TimestampEnds;

  void RenderTimestamps(const Zone& zone) {
    Timestamps.reserve(Seconds.size() * 25);
    for (const std::int64_t second : Seconds) {
      char stamp[MostTimestampBytes];
      Timestamps.append(stamp, PutTimestamp(second, zone.OffsetAt(second), stamp));
      TimestampEnds.push_back(Timestamps.size());
    }
  }
  std::string_view Timestamp(std::size_t k) const {
    const std::size_t from = k == 0 ? 0 : TimestampEnds[k - 1];
    return std::string_view(Timestamps).substr(from, TimestampEnds[k] - from);
  }
};

void Show(const char* label, std::string_view text) {
  constexpr std::size_t Most = 200;
  std::fprintf(stderr, "  %s \"%.*s\"%s\n", label, static_cast<int>(std::min(text.size(), Most)),
               text.data(), text.size() > Most ? "..." : "");
}

// Holds each write to the record built here, field by field: the records of `expected` from
// `first` on.
class CheckingSink : public output::ByteSink {
 public:
  CheckingSink(const Expected& expected, std::size_t first, std::size_t count, const Zone& zone)
      : Want(expected), First(first), Count(count), Tz(zone) {}

  Outcome Write(std::string_view bytes) override {
    Check(Writes < Count, "more writes than entries");
    const std::size_t k = First + Writes;
    const std::string_view timestamp = Want.Timestamp(k);
    char port[24];
    const std::string_view portText(
        port, static_cast<std::size_t>(std::to_chars(port, port + sizeof port, Want.Ports[k]).ptr -
                                       port));
    const std::string_view name = Want.Names[k].empty() ? "null" : Want.Names[k];
    const std::pair<const char*, std::string_view> fields[] = {
        {"line feed", Writes > 0 ? "\n" : ""},
        {"timestamp", timestamp},
        {"first ';'", ";"},
        {"Ip", Want.Ips[k]},
        {"second ';'", ";"},
        {"Name", name},
        {"third ';'", ";"},
        {"Port", portText}};
    std::size_t at = 0;
    for (const auto& [field, text] : fields) {
      if (bytes.substr(at, text.size()) != text) Differs(field, text, bytes.substr(at));
      at += text.size();
    }
    if (at != bytes.size()) Differs("end", "", bytes.substr(at));
    ++Writes;
    return std::nullopt;
  }

  // The second of the record being written.
  std::int64_t Second() const { return Want.Seconds[First + Writes]; }

  std::size_t Writes = 0;

 private:
  [[noreturn]] void Differs(const char* field, std::string_view expected,
                            std::string_view written) const {
    const std::size_t k = First + Writes;
    std::fprintf(stderr,
                 "property violated: record %zu of %zu (entry %zu of %zu) differs in its %s\n",
                 Writes, Count, k, Want.Seconds.size(), field);
    const std::optional<std::int32_t> offset = Tz.OffsetAt(Want.Seconds[k]);
    std::fprintf(stderr, "  second %lld, offset %s%lld\n", static_cast<long long>(Want.Seconds[k]),
                 offset ? "" : "none ", static_cast<long long>(offset.value_or(0)));
    Show("expected", expected);
    Show("written ", written);
    std::abort();
  }

  const Expected& Want;
  std::size_t First, Count;
  const Zone& Tz;
};

// Writes `entries`, whose records are those of `expected` from `first` on, and holds each
// write, and each question to the zone, to them.
void WriteAndCheck(input::Entries& entries, const Expected& expected, std::size_t first,
                   const Zone& zone) {
  const std::size_t count = entries.Items.size();
  CheckingSink sink(expected, first, count, zone);
  bool writing = false;
  const output::OffsetLookup lookup = [&](std::int64_t unixSeconds) {
    Check(writing, "the zone was asked while no record was being written");
    Check(sink.Writes < count, "the zone was asked after the last record");
    Check(unixSeconds == sink.Second(),
          "the zone was asked about another second than the record's");
    const calendar::OffsetSpan span = zone.Answer(unixSeconds);
    Check(span.First <= unixSeconds && unixSeconds <= span.Last &&
              zone.OffsetAt(span.First) == span.Offset && zone.OffsetAt(span.Last) == span.Offset,
          "the zone's own span does not hold");
    return span;
  };

  output::RecordWriter writer(entries, lookup, ExactBlock);
  writing = true;
  Check(!writer.WriteTo(sink).has_value(), "a write into memory failed");
  writing = false;
  Check(sink.Writes == count, "fewer writes than entries");

  std::size_t k = first;
  for (const input::Json& entry : entries.Items) {
    Check(entry.Name.View() == (expected.Names[k].empty() ? "null" : expected.Names[k]),
          "an empty Name did not become \"null\" in the list");
    ++k;
  }
}

// The lists of pieces take their blocks from one area, used again from its start for each
// piece: thousands of lists of a few entries would otherwise each take fresh pages under
// AddressSanitizer. A block that does not fit is one of its own.
constexpr std::size_t PieceAreaBytes = std::size_t{64} << 10;
std::size_t PieceAreaUsed = 0;

Block PieceBlock(std::size_t bytes) {
  static const std::unique_ptr<char[]> Area(new char[PieceAreaBytes]);
  const std::size_t room = (bytes + 63) / 64 * 64;
  if (room > PieceAreaBytes - PieceAreaUsed) return ExactBlock(bytes);
  char* const data = Area.get() + PieceAreaUsed;
  PieceAreaUsed += room;
  return Block(data, bytes, [](char*, std::size_t) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputBytes input(data, size);
  const ZoneRecipe recipe = ReadZoneRecipe(input);
  const std::string built = recipe.BuiltExport ? BuildExport(input.Rest(), recipe) : "";
  WholeSource source(recipe.BuiltExport ? std::string_view(built) : input.Rest());
  // Text blocks of the default 2 MiB would be mapped afresh each run, most of its time; the
  // writer takes the texts wherever they are.
  Result<input::Entries> read = input::ReadEntries(source, ExactBlock, SmallTextBlocks);
  if (!read.Ok()) {
    Check(!recipe.BuiltExport, "a built export does not read");
    return 0;
  }
  input::Entries& entries = read.Value();

  Expected expected;
  const std::size_t count = entries.Items.size();
  expected.Seconds.reserve(count);
  expected.Ips.reserve(count);
  expected.Names.reserve(count);
  expected.Ports.reserve(count);
  expected.TimestampEnds.reserve(count);
  for (const input::Json& entry : entries.Items) {
    expected.Seconds.push_back(TruncatedSeconds(entry.Timestamp));
    expected.Ips.push_back(entry.Ip.View());
    expected.Names.push_back(entry.Name.View());
    expected.Ports.push_back(std::int64_t{entry.Port});  // a copy: the record is packed
  }
  const Zone zone = MakeZone(recipe, expected.Seconds);
  expected.RenderTimestamps(zone);
  WriteAndCheck(entries, expected, 0, zone);

  // The list again, in pieces of a few entries, each through a writer of its own: a renderer
  // of one to eight slots, where days one to eight apart share a slot.
  if (recipe.PieceEntries == 0) return 0;
  auto entry = entries.Items.begin();
  for (std::size_t first = 0; first < count; first += recipe.PieceEntries) {
    {
      input::Entries piece(PieceBlock);
      for (std::size_t i = first; i < std::min(count, first + recipe.PieceEntries); ++i) {
        piece.Items.emplace_back() = *entry;
        ++entry;
      }
      WriteAndCheck(piece, expected, first, zone);
    }
    PieceAreaUsed = 0;
  }
  return 0;
}
