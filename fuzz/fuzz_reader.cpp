// Fuzz target for input::ReadEntries: any bytes, handed out in pieces of varying sizes.
//
// Properties checked on every input:
// - the result is an entry list or one line of failure text (printable, valid UTF-8, one of
//   the reader's forms);
// - every stored Ip and Name is valid UTF-8;
// - the result does not depend on how the bytes are split across reads: whole, as a regular
//   file gives them, in pieces of 1 to 16 bytes, as a slow pipe might, and a byte at a time
//   give the same entries or the same failure text, so the checker's carries, state and
//   waiting tokens hold across the ends of reads;
// - a small independent syntax checker written here agrees on where the first value ends and
//   on the syntax fault's exact text, so a syntax fault is never displaced by a kind fault
//   (and a kind fault is also retried with a syntax fault put in after it);
// - a complete value gives the same result without the bytes after it, and the reader asks
//   for no byte beyond what it needs to see the value end;
// - the checker alone, with a sink that keeps nothing, finds the same end of the value and
//   the same syntax fault as the independent checker.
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

// ---- a byte source over the fuzz input ----

// How the bytes are handed out: all at once, in pieces of 1 to 16 bytes, or one at a time.
enum class Split { Whole, Pieces, Bytewise };

class PieceSource : public input::ByteSource {
 public:
  PieceSource(std::string_view bytes, Split split, bool failAtEnd)
      : Bytes(bytes), Mode(split), FailAtEnd(failAtEnd) {}

  Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
    Check(capacity > 0, "Read asked for zero bytes");
    if (Offset == Bytes.size()) {
      Check(!ReadAfterEnd, "Read called again after the end of the stream");
      ReadAfterEnd = true;
      if (FailAtEnd) return Failure{"read fuzz: injected failure"};
      return std::size_t{0};
    }
    std::size_t size = Bytes.size() - Offset;
    if (Mode == Split::Bytewise) {
      size = 1;
    } else if (Mode == Split::Pieces) {
      // Piece sizes in [1, 16], taken from the input's own bytes, last byte first.
      const auto chooser =
          static_cast<unsigned char>(Bytes[Bytes.size() - 1 - Calls % Bytes.size()]);
      size = std::min<std::size_t>(size, 1 + chooser % 16);
    }
    size = std::min(size, capacity);
    std::memcpy(buffer, Bytes.data() + Offset, size);
    Offset += size;
    ++Calls;
    return size;
  }

 private:
  std::string_view Bytes;
  Split Mode;
  bool FailAtEnd;
  std::size_t Offset = 0;
  std::size_t Calls = 0;
  bool ReadAfterEnd = false;
};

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

Snapshot Read(std::string_view bytes, Split split, bool failAtEnd = false) {
  PieceSource source(bytes, split, failAtEnd);
  Result<input::Entries> result = input::ReadEntries(source);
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
  data.resize(length + input::SyntaxChecker<input::IgnoreTokens>::Padding);
  input::IgnoreTokens sink;
  input::SyntaxChecker<input::IgnoreTokens> checker(sink);
  const auto status = checker.Check(data.data(), length, true);
  return status == decltype(status)::Done ? "" : checker.FaultText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const Snapshot whole = Read(bytes, Split::Whole);
  CheckShape(whole);
  Check(Read(bytes, Split::Pieces) == whole, "result depends on the read sizes (pieces)");
  Check(Read(bytes, Split::Bytewise) == whole, "result depends on the read sizes (bytewise)");

  const Syntax syntax = CheckSyntax(bytes);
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
      Check(Read(bytes.substr(0, syntax.End), Split::Pieces) == whole,
            "the bytes after the first value changed the result");
      // A kind fault followed by a syntax fault (a control byte before the closing
      // bracket): the syntax fault wins.
      if (!whole.Ok && syntax.First == '[') {
        std::string injected(bytes.substr(0, syntax.End - 1));
        injected += '\x01';
        injected += bytes.substr(syntax.End - 1);
        const Syntax injectedSyntax = CheckSyntax(injected);
        Check(injectedSyntax.What == Syntax::Fault, "the injected byte is no syntax fault");
        const Snapshot injectedResult = Read(injected, Split::Pieces);
        Check(!injectedResult.Ok && injectedResult.FailureText == injectedSyntax.FaultText,
              "a kind fault displaced a later syntax fault");
      }
      break;
    }
  }

  // A stream that fails where it would end: the reader must not get there unless it needs
  // to (an incomplete value, or a top-level number that could go on).
  const Snapshot failing = Read(bytes, Split::Pieces, true);
  const bool needsEnd = syntax.What == Syntax::Eof || syntax.What == Syntax::UnexpectedEof ||
                        (syntax.What == Syntax::Complete && syntax.End == bytes.size() &&
                         (syntax.First == '-' || (syntax.First >= '0' && syntax.First <= '9')));
  if (needsEnd) {
    Check(!failing.Ok && failing.FailureText == "read fuzz: injected failure",
          "a failing read at the end was not reported");
  } else {
    Check(failing == whole, "the reader read past the end of the value");
  }
  return 0;
}
