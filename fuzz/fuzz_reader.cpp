// Fuzz target for input::ReadEntries: any bytes, handed out in pieces of varying sizes.
//
// Properties checked on every input:
// - the result is an entry list or one line of failure text (printable, valid UTF-8, one of
//   the reader's forms);
// - every stored Ip and Name is valid UTF-8, and every entry holds what a small independent
//   reader written here finds for it: its texts decoded by a decoder of its own, its Port and
//   its Timestamp;
// - the result does not depend on the sizes of the text store's blocks: the reads in pieces
//   make their stores with blocks of a few hundred bytes and an own-block bound of tens, drawn
//   from the input, so that short texts reach the ends of the shared blocks and blocks of their
//   own;
// - the result does not depend on how the bytes are split across reads: whole, as a regular
//   file gives them, in pieces of 1 to 16 bytes, as a slow pipe might, and a byte at a time
//   for the first KiB, then in pieces of 1 byte to all the room the reader offers, give the
//   same entries or the same failure text, so the checker's carries, state and waiting
//   tokens hold across the ends of reads;
// - a small independent syntax checker written here agrees on where the first value ends and
//   on the syntax fault's exact text, so a syntax fault is never displaced by a kind fault
//   (and a kind fault is also retried with a syntax fault put in after it);
// - a complete value gives the same result without the bytes after it, and the reader asks
//   for no byte beyond what it needs to see the value end (each read in pieces shows it, its
//   stream failing at the end where the reader need not get there);
// - the checker alone, with a sink that keeps nothing, finds the same end of the value and
//   the same syntax fault as the independent checker;
// - every block the reader takes it gives back by the time its result is gone.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include "input/check.h"
#include "input/reader.h"
#include "input/syntax.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

// ---- the checker alone ----

// A sink that keeps nothing, so that the checker can be run alone.
struct IgnoreTokens {
  std::size_t BytesNeeded(std::size_t, input::TokenKind) const { return 0; }
  std::size_t KnownKey(std::size_t, const unsigned char*) { return 0; }
  void Open(std::size_t, bool) {}
  void Key(std::size_t, std::string_view) {}
  void String(std::size_t, std::string_view) {}
  void Number(std::size_t, const input::NumberToken&) {}
  void Literal(std::size_t, unsigned char) {}
};

// ---- a byte source over the fuzz input ----

constexpr std::string_view InjectedFailure = "read fuzz: injected failure";

// How the bytes are handed out: all at once; in pieces of 1 to 16 bytes; or a byte at a time
// for the first BytewiseBytes, then in pieces of 1 byte to all the room the reader offers.
enum class Split { Whole, Pieces, Bytewise };

// Each byte read alone is a whole call through the reader, so that read took most of the time
// of a long input. Past this (most inputs are shorter) its pieces vary instead, which also lets
// a value end in a large piece, and a read fill the window where the input is long enough.
constexpr std::size_t BytewiseBytes = 1024;

class PieceSource : public input::ByteSource {
 public:
  PieceSource(std::string_view bytes, Split split, bool failAtEnd)
      : Bytes(bytes), Mode(split), FailAtEnd(failAtEnd) {}

  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    Check(capacity > 0, "Read asked for zero bytes");
    if (Offset == Bytes.size()) {
      Check(!ReadAfterEnd, "Read called again after the end of the stream");
      ReadAfterEnd = true;
      if (FailAtEnd) return Failure{std::string(InjectedFailure)};
      return std::size_t{0};
    }
    const std::size_t left = Bytes.size() - Offset;
    std::size_t size = left;
    if (Mode == Split::Pieces) {
      // Piece sizes in [1, 16], taken from the input's own bytes, last byte first.
      size = 1 + Chooser(Bytes.size() - 1 - Calls % Bytes.size()) % 16;
    } else if (Mode == Split::Bytewise) {
      size = Offset < BytewiseBytes ? 1 : VariedSize(capacity);
    }
    size = std::min({size, left, capacity});
    std::memcpy(buffer, Bytes.data() + Offset, size);
    Offset += size;
    ++Calls;
    return size;
  }

 private:
  unsigned Chooser(std::size_t at) const { return static_cast<unsigned char>(Bytes[at]); }

  // A quarter of the pieces a single byte, half 1 to 16 bytes, most of the rest up to 4 KiB and
  // one in sixteen all the room offered; drawn from the input's bytes, first byte first, mixed
  // (the bytes of a text alone would choose mostly small ones).
  std::size_t VariedSize(std::size_t capacity) {
    Mix = (Mix + Chooser(Calls % Bytes.size()) + 1) * 0x9E3779B97F4A7C15u;
    const auto draw = static_cast<unsigned>(Mix >> 56);  // [0, 255]
    if (draw < 64) return 1;
    if (draw < 192) return 1 + draw % 16;
    if (draw < 240) return 1 + std::size_t{draw % 16} * 256;
    return capacity;
  }

  std::string_view Bytes;
  Split Mode;
  bool FailAtEnd;
  std::size_t Offset = 0;
  std::size_t Calls = 0;
  std::uint64_t Mix = 0;
  bool ReadAfterEnd = false;
};

// ---- blocks for the reader, kept from one read for the next ----

// Every read takes a 64 KiB window and, with its first text, a 2 MiB block for texts. Under
// AddressSanitizer a block that large is mapped afresh, and its shadow written, on each
// allocation and free: that took most of the target's time. Kept here instead, a block given
// back is poisoned, so that a use after it still fails as a use after free would, and it is
// not handed out again in the read that gave it back (the sanitizer's quarantine holds freed
// blocks back too).
struct KeptBlock {
  char* Data;
  std::size_t Bytes;
  std::size_t GivenBackIn;  // the read that gave it back
};

void Free(const KeptBlock& kept) {
  ASAN_UNPOISON_MEMORY_REGION(kept.Data, kept.Bytes);
  delete[] kept.Data;
}

struct BlockPool {
  ~BlockPool() {
    for (const KeptBlock& kept : Kept) Free(kept);
  }
  std::vector<KeptBlock> Kept;  // oldest first
  std::size_t ReadNumber = 0;
  std::size_t Outstanding = 0;  // handed out, not given back
} Pool;

// A few reads' worth: a window, a text block and some records each.
constexpr std::size_t MostKeptBlocks = 16;
// AddressSanitizer fills this much of a new block with 0xBE, so that bytes read before any
// are written show; a kept block gets the same.
constexpr std::size_t FilledBytes = 4096;

void GiveBack(char* data, std::size_t bytes) {
  ASAN_POISON_MEMORY_REGION(data, bytes);
  --Pool.Outstanding;
  Pool.Kept.push_back({data, bytes, Pool.ReadNumber});
  if (Pool.Kept.size() > MostKeptBlocks) {
    Free(Pool.Kept.front());
    Pool.Kept.erase(Pool.Kept.begin());
  }
}

Block TakeBlock(std::size_t bytes) {
  ++Pool.Outstanding;
  for (auto kept = Pool.Kept.begin(); kept != Pool.Kept.end(); ++kept) {
    if (kept->Bytes != bytes || kept->GivenBackIn == Pool.ReadNumber) continue;
    char* const data = kept->Data;
    Pool.Kept.erase(kept);
    ASAN_UNPOISON_MEMORY_REGION(data, bytes);
    std::memset(data, 0xBE, std::min(bytes, FilledBytes));
    return Block(data, bytes, GiveBack);
  }
  return Block(new char[bytes], bytes, GiveBack);
}

// ---- what a result holds, in comparable form ----

bool IsValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      codePoint = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      codePoint = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      codePoint = c & 0x07u;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (s[i + k] & 0x3Fu);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF) return false;  // overlong, too large
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;    // a surrogate
    i += length;
  }
  return true;
}

struct Snapshot {
  bool Ok = false;
  std::string FailureText;
  struct Entry {
    std::string Ip, Name;
    std::int64_t Port;
    std::uint32_t TimestampBits;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> Entries;
  bool operator==(const Snapshot&) const = default;
};

Snapshot TakeSnapshot(std::string_view bytes, Split split, bool failAtEnd,
                      input::TextBlockSizes textBlocks) {
  PieceSource source(bytes, split, failAtEnd);
  Result<input::Entries> result = input::ReadEntries(source, TakeBlock, textBlocks);
  Snapshot snapshot;
  snapshot.Ok = result.Ok();
  if (!result.Ok()) {
    snapshot.FailureText = result.FailureText();
    return snapshot;
  }
  for (const input::Json& json : result.Value().Items) {
    std::uint32_t bits;
    std::memcpy(&bits, &json.Timestamp, sizeof bits);
    snapshot.Entries.push_back(
        {std::string(json.Ip.View()), std::string(json.Name.View()), json.Port, bits});
  }
  return snapshot;
}

// The text store's block sizes for a read: the product's for a whole one; small ones, drawn
// from the input, for reads in pieces, each split its own.
input::TextBlockSizes TextBlocksFor(std::string_view bytes, Split split) {
  if (split == Split::Whole) return {};
  std::uint64_t mix = split == Split::Pieces ? 0x243F6A8885A308D3u : 0x13198A2E03707344u;
  for (const char c : bytes) mix = (mix ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  mix *= 0x9E3779B97F4A7C15u;
  const std::size_t shared = 96 + (mix >> 40) % 417;  // [96, 512]
  const std::size_t own = 17 + (mix >> 20) % 64;      // [17, 80]
  return {shared, own};
}

Snapshot Read(std::string_view bytes, Split split, bool failAtEnd = false) {
  ++Pool.ReadNumber;
  Snapshot snapshot = TakeSnapshot(bytes, split, failAtEnd, TextBlocksFor(bytes, split));
  Check(Pool.Outstanding == 0, "the reader kept a block after its result was gone");
  return snapshot;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void CheckShape(const Snapshot& s) {
  if (s.Ok) {
    for (const Snapshot::Entry& e : s.Entries) {
      Check(IsValidUtf8(e.Ip), "stored Ip is not valid UTF-8");
      Check(IsValidUtf8(e.Name), "stored Name is not valid UTF-8");
    }
    return;
  }
  const std::string& text = s.FailureText;
  Check(!text.empty(), "empty failure text");
  for (const char c : text) {
    Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "control byte in failure text");
  }
  Check(IsValidUtf8(text), "failure text is not valid UTF-8");
  Check(text == "EOF" || text == "unexpected EOF" || StartsWith(text, "invalid character '") ||
            StartsWith(text, "json: cannot unmarshal ") || StartsWith(text, "read fuzz: "),
        "failure text of unknown form");
}

// ---- an independent syntax checker ----

// How the bytes scan: EOF, unexpected EOF, a syntax fault, or a complete first value.
struct Syntax {
  enum Kind { Eof, UnexpectedEof, Fault, Complete } What;
  std::string FaultText;        // for Fault
  std::size_t End = 0;          // for Complete: one past the value's last byte
  char First = 0;               // for Complete: the value's first byte
  std::size_t TopElements = 0;  // for Complete: elements of a top-level array
};

// A byte inside the single quotes of a syntax fault.
std::string Shown(unsigned char c) {
  static const char* const Named[] = {"\\x00", "\\x01", "\\x02", "\\x03", "\\x04", "\\x05", "\\x06",
                                      "\\a",   "\\b",   "\\t",   "\\n",   "\\v",   "\\f",   "\\r"};
  char buffer[8];
  if (c < 14) return Named[c];
  if (c == '\'') return "\\'";
  if (c == '\\') return "\\\\";
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
    return buffer;
  }
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

Syntax CheckSyntax(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  auto fault = [&](std::size_t at, const std::string& context) {
    return Syntax{Syntax::Fault, "invalid character '" + Shown(s[at]) + "' " + context};
  };
  const Syntax unexpectedEof{Syntax::UnexpectedEof, {}};
  auto digit = [&](std::size_t at) { return at < n && s[at] >= '0' && s[at] <= '9'; };

  enum class Want { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose };
  Want want = Want::Value;
  std::string open;  // '[' and '{' of the open containers
  std::size_t pos = 0, topElements = 0;
  bool started = false;
  char first = 0;
  for (;;) {
    while (pos < n && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
    if (pos == n) return started ? unexpectedEof : Syntax{Syntax::Eof, {}};
    const unsigned char c = s[pos];
    bool valueDone = false;
    if ((want == Want::ValueOrClose && c == ']') || (want == Want::KeyOrClose && c == '}')) {
      open.pop_back();
      ++pos;
      valueDone = true;
    } else if (want == Want::Value || want == Want::ValueOrClose) {
      if (!started) first = static_cast<char>(c);
      started = true;
      if (open == "[") ++topElements;
      if (c == '[' || c == '{') {
        if (open.size() == input::MaxDepth) return fault(pos, "exceeded max depth");
        open += static_cast<char>(c);
        ++pos;
        want = c == '[' ? Want::ValueOrClose : Want::KeyOrClose;
        continue;
      }
      if (c == 't' || c == 'f' || c == 'n') {
        const std::string word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        for (std::size_t k = 1; k < word.size(); ++k) {
          if (pos + k == n) return unexpectedEof;
          if (s[pos + k] != word[k]) {
            return fault(pos + k, "in literal " + word + " (expecting '" + word[k] + "')");
          }
        }
        pos += word.size();
        valueDone = true;
      } else if (c == '-' || digit(pos)) {
        if (c == '-') ++pos;
        if (pos == n) return unexpectedEof;
        if (!digit(pos)) return fault(pos, "in numeric literal");
        if (s[pos] == '0') {
          ++pos;
        } else {
          while (digit(pos)) ++pos;
        }
        if (pos < n && s[pos] == '.') {
          if (++pos == n) return unexpectedEof;
          if (!digit(pos)) return fault(pos, "after decimal point in numeric literal");
          while (digit(pos)) ++pos;
        }
        if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
          ++pos;
          if (pos < n && (s[pos] == '+' || s[pos] == '-')) ++pos;
          if (pos == n) return unexpectedEof;
          if (!digit(pos)) return fault(pos, "in exponent of numeric literal");
          while (digit(pos)) ++pos;
        }
        // Inside a container the number's end must still be seen.
        if (pos == n && !open.empty()) return unexpectedEof;
        valueDone = true;
      } else if (c != '"') {
        return fault(pos, "looking for beginning of value");
      }
    } else if (want == Want::Key || want == Want::KeyOrClose) {
      if (c != '"') return fault(pos, "looking for beginning of object key string");
    } else if (want == Want::Colon) {
      if (c != ':') return fault(pos, "after object key");
      ++pos;
      want = Want::Value;
      continue;
    } else {  // CommaOrClose
      const bool inObject = open.back() == '{';
      if (c == ',') {
        ++pos;
        want = inObject ? Want::Key : Want::Value;
        continue;
      }
      if (c != (inObject ? '}' : ']')) {
        return fault(pos, inObject ? "after object key:value pair" : "after array element");
      }
      open.pop_back();
      ++pos;
      valueDone = true;
    }
    if (!valueDone) {  // a string, as a value or as a key
      const bool isKey = want == Want::Key || want == Want::KeyOrClose;
      for (++pos;;) {
        if (pos == n) return unexpectedEof;
        const unsigned char b = s[pos];
        if (b == '"') break;
        if (b < 0x20) return fault(pos, "in string literal");
        if (b != '\\') {
          ++pos;
          continue;
        }
        if (++pos == n) return unexpectedEof;
        if (s[pos] == 'u') {
          for (std::size_t k = 1; k <= 4; ++k) {
            if (pos + k == n) return unexpectedEof;
            if (!std::isxdigit(s[pos + k])) {
              return fault(pos + k, "in \\u hexadecimal character escape");
            }
          }
          pos += 5;
        } else if (std::strchr("\"\\/bfnrt", s[pos]) != nullptr && s[pos] != 0) {
          ++pos;
        } else {
          return fault(pos, "in string escape code");
        }
      }
      ++pos;
      if (isKey) {
        want = Want::Colon;
        continue;
      }
    }
    if (open.empty()) return Syntax{Syntax::Complete, "", pos, first, topElements};
    want = Want::CommaOrClose;
  }
}

// ---- an independent reader of sound values ----

// `c` as UTF-8.
void AppendUtf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The bytes of the well-formed UTF-8 sequence at s[0, n), by the table of well-formed byte
// sequences, or 0 where none starts there.
std::size_t WellFormedLength(const unsigned char* s, std::size_t n) {
  struct Form {
    unsigned char LeadLow, LeadHigh, SecondLow, SecondHigh;
    std::size_t Length;
  };
  static constexpr Form Forms[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  for (const Form& form : Forms) {
    if (s[0] < form.LeadLow || s[0] > form.LeadHigh) continue;
    if (n < form.Length || s[1] < form.SecondLow || s[1] > form.SecondHigh) return 0;
    for (std::size_t k = 2; k < form.Length; ++k) {
      if (s[k] < 0x80 || s[k] > 0xBF) return 0;
    }
    return form.Length;
  }
  return 0;
}

// The four hexadecimal digits at s[0, 4) as a number.
std::uint32_t HexValue(const unsigned char* s) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const unsigned char c = s[k];
    value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// The text of a sound string whose bytes between the quotes are `raw`: escapes resolved, a
// surrogate pair as one character, every other surrogate and every byte of a sequence that is
// not well-formed UTF-8 as U+FFFD.
std::string DecodeText(std::string_view raw) {
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t n = raw.size();
  std::string out;
  for (std::size_t i = 0; i < n;) {
    if (s[i] != '\\') {
      const std::size_t length = s[i] < 0x80 ? 1 : WellFormedLength(s + i, n - i);
      if (length == 0) {
        AppendUtf8(0xFFFD, out);
        ++i;
      } else {
        out.append(raw.substr(i, length));
        i += length;
      }
      continue;
    }
    const unsigned char letter = s[i + 1];
    if (letter != 'u') {
      static constexpr std::string_view Letters = "\"\\/bfnrt", Meanings = "\"\\/\b\f\n\r\t";
      out += Meanings[Letters.find(static_cast<char>(letter))];
      i += 2;
      continue;
    }
    std::uint32_t code = HexValue(s + i + 2);
    i += 6;
    if (code >= 0xD800 && code <= 0xDBFF && i + 6 <= n && s[i] == '\\' && s[i + 1] == 'u') {
      const std::uint32_t low = HexValue(s + i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
    }
    AppendUtf8(code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code, out);
  }
  return out;
}

// The field a decoded key names: its characters, with ASCII letters in small form and U+017F
// (long s) as s, spell a field's name in small letters.
enum class KeyField { None, Ip, Name, Port, Timestamp };
KeyField FieldOfKey(const std::string& key) {
  std::string folded;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c == '\xC5' && i + 1 < key.size() && key[i + 1] == '\xBF') {
      folded += 's';
      ++i;
    } else {
      folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  if (folded == "ip") return KeyField::Ip;
  if (folded == "name") return KeyField::Name;
  if (folded == "port") return KeyField::Port;
  if (folded == "timestamp") return KeyField::Timestamp;
  return KeyField::None;
}

// Reads the entries of `value`, a sound value that maps onto a list without a kind fault.
class ModelReader {
 public:
  explicit ModelReader(std::string_view value) : Text(value) {}

  std::vector<Snapshot::Entry> Entries() {
    std::vector<Snapshot::Entry> entries;
    SkipSpaces();
    if (Text[Pos] == 'n') return entries;
    ++Pos;  // '['
    for (SkipSpaces(); Text[Pos] != ']'; SkipSpaces()) {
      if (Text[Pos] == ',') {
        ++Pos;
        SkipSpaces();
      }
      Snapshot::Entry& entry = entries.emplace_back(Snapshot::Entry{"", "", 0, 0});
      if (Text[Pos] == 'n') {
        Pos += 4;
        continue;
      }
      ++Pos;  // '{'
      for (SkipSpaces(); Text[Pos] != '}'; SkipSpaces()) {
        if (Text[Pos] == ',') {
          ++Pos;
          SkipSpaces();
        }
        const KeyField field = FieldOfKey(DecodeText(StringBytes()));
        SkipSpaces();
        ++Pos;  // ':'
        SkipSpaces();
        const std::size_t begin = Pos;
        if (Text[Pos] == 'n') {
          Pos += 4;  // null leaves the field as it is
        } else if (field == KeyField::Ip) {
          entry.Ip = DecodeText(StringBytes());
        } else if (field == KeyField::Name) {
          entry.Name = DecodeText(StringBytes());
        } else {
          SkipValue();
          const std::string number(Text.substr(begin, Pos - begin));
          if (field == KeyField::Port) {
            entry.Port = std::strtoll(number.c_str(), nullptr, 10);
          } else if (field == KeyField::Timestamp) {
            const float timestamp = std::strtof(number.c_str(), nullptr);  // nearest, ties to even
            std::memcpy(&entry.TimestampBits, &timestamp, sizeof timestamp);
          }
        }
      }
      ++Pos;  // '}'
    }
    return entries;
  }

 private:
  void SkipSpaces() {
    while (Pos < Text.size() &&
           std::string_view(" \t\r\n").find(Text[Pos]) != std::string_view::npos) {
      ++Pos;
    }
  }
  // The bytes between the quotes of the string at Pos, which it moves past.
  std::string_view StringBytes() {
    const std::size_t begin = ++Pos;
    while (Text[Pos] != '"') Pos += Text[Pos] == '\\' ? std::size_t{2} : std::size_t{1};
    return Text.substr(begin, Pos++ - begin);
  }
  // Moves past the value at Pos, however deep.
  void SkipValue() {
    std::size_t open = 0;
    do {
      const char c = Text[Pos];
      if (c == '"') {
        StringBytes();
        continue;
      }
      if (c == '[' || c == '{') ++open;
      if (c == ']' || c == '}') --open;
      ++Pos;
    } while (open > 0 || (Pos < Text.size() && std::string_view(",]} \t\r\n").find(Text[Pos]) ==
                                                   std::string_view::npos));
  }

  std::string_view Text;
  std::size_t Pos = 0;
};

// The checker alone over the whole input, which it sees as one piece: Done, or the fault.
std::string CheckAlone(std::string_view bytes) {
  std::size_t first = 0;
  while (first < bytes.size() &&
         std::string_view(" \t\r\n").find(bytes[first]) != std::string_view::npos) {
    ++first;
  }
  if (first == bytes.size()) return "EOF";
  std::vector<unsigned char> data(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
  const std::size_t length = data.size();
  data.resize(length + input::SyntaxChecker<IgnoreTokens>::Padding);
  IgnoreTokens sink;
  input::SyntaxChecker<IgnoreTokens> checker(sink);
  const auto status = checker.Check(data.data(), length, true);
  return status == decltype(status)::Done ? "" : checker.FaultText();
}

// Whether the reader must come to the end of the stream to know its result: for an incomplete
// value, or a top-level number that could go on.
bool NeedsEnd(const Syntax& syntax, std::size_t size) {
  return syntax.What == Syntax::Eof || syntax.What == Syntax::UnexpectedEof ||
         (syntax.What == Syntax::Complete && syntax.End == size &&
          (syntax.First == '-' || (syntax.First >= '0' && syntax.First <= '9')));
}

// Reads `bytes` split as `split` and requires `expected`. Where the reader need not come to the
// end of the stream, the stream fails there, so the same read shows that it does not get there.
void CheckRead(std::string_view bytes, Split split, bool needsEnd, const Snapshot& expected,
               const char* differs) {
  const Snapshot got = Read(bytes, split, !needsEnd);
  Check(needsEnd || got.Ok || got.FailureText != InjectedFailure,
        "the reader read past the end of the value");
  Check(got == expected, differs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Syntax syntax = CheckSyntax(bytes);

  const Snapshot whole = Read(bytes, Split::Whole);
  CheckShape(whole);
  const bool needsEnd = NeedsEnd(syntax, bytes.size());
  CheckRead(bytes, Split::Pieces, needsEnd, whole, "result depends on the read sizes (pieces)");
  CheckRead(bytes, Split::Bytewise, needsEnd, whole, "result depends on the read sizes (bytewise)");
  if (needsEnd) {
    const Snapshot failing = Read(bytes, Split::Pieces, true);
    Check(!failing.Ok && failing.FailureText == InjectedFailure,
          "a failing read at the end was not reported");
  }

  const std::string alone = CheckAlone(bytes);
  switch (syntax.What) {
    case Syntax::Eof:
      Check(alone == "EOF", "the checker alone did not find the stream blank");
      break;
    case Syntax::UnexpectedEof:
      Check(alone == "unexpected EOF", "the checker alone did not find the value cut short");
      break;
    case Syntax::Fault:
      Check(alone == syntax.FaultText, "the checker alone found another syntax fault");
      break;
    case Syntax::Complete:
      Check(alone.empty(), "the checker alone did not find the value whole");
      break;
  }
  switch (syntax.What) {
    case Syntax::Eof:
      Check(!whole.Ok && whole.FailureText == "EOF", "expected EOF");
      break;
    case Syntax::UnexpectedEof:
      Check(!whole.Ok && whole.FailureText == "unexpected EOF", "expected unexpected EOF");
      break;
    case Syntax::Fault:
      // Whatever kind faults come before it, the syntax fault is the result.
      if (whole.Ok || whole.FailureText != syntax.FaultText) {
        std::fprintf(stderr, "expected: %s\ngot: %s\n", syntax.FaultText.c_str(),
                     whole.Ok ? "entries" : whole.FailureText.c_str());
      }
      Check(!whole.Ok && whole.FailureText == syntax.FaultText, "syntax fault differs");
      break;
    case Syntax::Complete: {
      Check(whole.Ok || StartsWith(whole.FailureText, "json: cannot unmarshal "),
            "a complete value failed other than by a kind fault");
      if (syntax.First == 'n') Check(whole.Ok && whole.Entries.empty(), "null is no entries");
      if (syntax.First != '[' && syntax.First != 'n') {
        Check(!whole.Ok && whole.FailureText.ends_with(" into list of Json"),
              "a top-level value other than an array or null was accepted");
      }
      if (whole.Ok && syntax.First == '[') {
        Check(whole.Entries.size() == syntax.TopElements, "entry count differs from elements");
      }
      if (whole.Ok) {
        const std::vector<Snapshot::Entry> model =
            ModelReader(bytes.substr(0, syntax.End)).Entries();
        Check(model.size() == whole.Entries.size(), "the independent reader counts other entries");
        for (std::size_t k = 0; k < model.size(); ++k) {
          Check(whole.Entries[k].Ip == model[k].Ip, "an Ip differs from its independent decoding");
          Check(whole.Entries[k].Name == model[k].Name,
                "a Name differs from its independent decoding");
          Check(whole.Entries[k].Port == model[k].Port, "a Port differs from the independent one");
          Check(whole.Entries[k].TimestampBits == model[k].TimestampBits,
                "a Timestamp differs from the independent one");
        }
      }
      // Where the value is all the input, the reads above had it alone.
      if (syntax.End < bytes.size()) {
        const std::string_view value = bytes.substr(0, syntax.End);
        CheckRead(value, Split::Pieces, NeedsEnd(CheckSyntax(value), value.size()), whole,
                  "the bytes after the first value changed the result");
      }
      // A kind fault followed by a syntax fault (a control byte before the closing
      // bracket): the syntax fault wins.
      if (!whole.Ok && syntax.First == '[') {
        std::string injected(bytes.substr(0, syntax.End - 1));
        injected += '\x01';
        injected += bytes.substr(syntax.End - 1);
        const Syntax injectedSyntax = CheckSyntax(injected);
        Check(injectedSyntax.What == Syntax::Fault, "the injected byte is no syntax fault");
        Snapshot expected;
        expected.FailureText = injectedSyntax.FaultText;
        CheckRead(injected, Split::Pieces, false, expected,
                  "a kind fault displaced a later syntax fault");
      }
      break;
    }
  }
  return 0;
}
