// Classifying blocks of 64 bytes: in plain C++, and with SSE2 (every x86-64 CPU has it) and
// AVX2 (chosen when the program runs, on CPUs that have it). LOGCONV_NO_SIMD leaves only the
// plain version.
#include "input/bytes.h"

#if !defined(LOGCONV_NO_SIMD) && (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
// The AVX2 code relies on the target attribute and __builtin_cpu_supports, which are GNU
// extensions, so a compiler for x86-64 that does not define __GNUC__ gets the plain version.
#define LOGCONV_X86 1
#include <immintrin.h>
#endif

namespace input {
namespace {

// Byte i of a block becomes bit i of each mask, the first byte lowest, so that the token index can
// take positions in document order by counting trailing zeros. The SIMD versions must keep the
// same order.
void ClassifyPlainly(const unsigned char* bytes, std::size_t count, BlockMasks* masks) {
  for (std::size_t block = 0; block < count; ++block, bytes += 64) {
    BlockMasks m;
    for (unsigned i = 0; i < 64; ++i) {
      const std::uint8_t bits = ByteClasses[bytes[i]];
      // The one must be 64 bits wide: shifting a plain int by 32 or more would be undefined.
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (bits & QuoteClass) m.Quote |= bit;
      if (bits & BackslashClass) m.Backslash |= bit;
      if (bits & OperatorClass) m.Operator |= bit;
      if (bits & SpaceClass) m.Space |= bit;
      if (bits & ControlClass) m.Control |= bit;
    }
    masks[block] = m;
  }
}

#ifdef LOGCONV_X86

std::uint64_t Bits16(__m128i lanes) { return static_cast<std::uint16_t>(_mm_movemask_epi8(lanes)); }

// Each comparison turns a lane into 0xFF or 0, and Bits16 gathers the sixteen results into bits.
// The four parts of a block are then joined by shifting.
void ClassifySse2(const unsigned char* bytes, std::size_t count, BlockMasks* masks) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i openers = _mm_set1_epi8('{');  // '[' | 0x20 too
  const __m128i closers = _mm_set1_epi8('}');  // ']' | 0x20 too
  const __m128i colon = _mm_set1_epi8(':');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lowercase = _mm_set1_epi8(0x20);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  for (std::size_t block = 0; block < count; ++block, bytes += 64) {
    BlockMasks m;
    for (unsigned part = 0; part < 4; ++part) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
      // Setting bit 0x20 turns '[' (0x5B) into '{' (0x7B) and ']' (0x5D) into '}' (0x7D), and no
      // other byte lands on these two, so two comparisons find four brackets. Colon and comma are
      // compared unfolded, since folding would let 0x1A pass for ':' and 0x0C for ','.
      const __m128i folded = _mm_or_si128(x, lowercase);
      const __m128i ops = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(folded, openers), _mm_cmpeq_epi8(folded, closers)),
          _mm_or_si128(_mm_cmpeq_epi8(x, colon), _mm_cmpeq_epi8(x, comma)));
      const __m128i spaces = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(x, lowercase), _mm_cmpeq_epi8(x, tab)),
          _mm_or_si128(_mm_cmpeq_epi8(x, lineFeed), _mm_cmpeq_epi8(x, carriageReturn)));
      // The unsigned maximum stays 0x1F only for bytes up to 0x1F. A signed comparison would count
      // bytes from 0x80 on as negative, and so as controls. Tab, line feed and carriage return are
      // set here as well as in Space.
      const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, lastControl), lastControl);
      // Byte 5 of part 2, for example, is bit 32 + 5 = 37 of the mask.
      const unsigned shift = 16 * part;
      m.Quote |= Bits16(_mm_cmpeq_epi8(x, quote)) << shift;
      m.Backslash |= Bits16(_mm_cmpeq_epi8(x, backslash)) << shift;
      m.Operator |= Bits16(ops) << shift;
      m.Space |= Bits16(spaces) << shift;
      m.Control |= Bits16(control) << shift;
    }
    masks[block] = m;
  }
}

// The cast to 32 unsigned bits must come before the widening: with lane 31 set the int is
// negative, and sign extension would set bits 32 to 63 too.
__attribute__((target("avx2"))) std::uint64_t Bits32(__m256i lanes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
}

// Operators and spaces by two table lookups, one on each half of the byte: a bit survives the
// AND of both lookups only for the bytes of its group.
//   bit 0: { } [ ]  (low half B or D, high half 5 or 7)
//   bit 1: :        (A, 3)
//   bit 2: ,        (C, 2)
//   bit 3: space    (0, 2)
//   bit 4: \t \n \r (9, A or D; 0)
__attribute__((target("avx2"))) void ClassifyAvx2(const unsigned char* bytes, std::size_t count,
                                                  BlockMasks* masks) {
  // The shuffle looks up within each 128-bit half on its own, so both tables hold their sixteen
  // entries twice.
  const __m256i lowTable =
      _mm256_setr_epi8(8, 0, 0, 0, 0, 0, 0, 0, 0, 16, 2 | 16, 1, 4, 1 | 16, 0, 0, 8, 0, 0, 0, 0, 0,
                       0, 0, 0, 16, 2 | 16, 1, 4, 1 | 16, 0, 0);
  const __m256i highTable = _mm256_setr_epi8(16, 0, 4 | 8, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                             16, 0, 4 | 8, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i operators = _mm256_set1_epi8(1 | 2 | 4);
  const __m256i spaces = _mm256_set1_epi8(8 | 16);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i lastControl = _mm256_set1_epi8(0x1F);
  for (std::size_t block = 0; block < count; ++block, bytes += 64) {
    BlockMasks m;
    for (unsigned part = 0; part < 2; ++part) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
      const __m256i low = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(x, lowNibble));
      // There is no shift of single bytes, so 16-bit lanes are shifted and the AND drops the bits
      // that came in from the neighbouring byte.
      const __m256i high =
          _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(x, 4), lowNibble));
      // For ':' (0x3A) the lookups give 2 | 16 and 2, which leaves 2, an operator. For '*' (0x2A)
      // they give 2 | 16 and 4 | 8, which leaves nothing.
      const __m256i groups = _mm256_and_si256(low, high);
      // The groups never exceed 31, so the signed comparison with zero is sound.
      const __m256i isOperator = _mm256_cmpgt_epi8(_mm256_and_si256(groups, operators), zero);
      const __m256i isSpace = _mm256_cmpgt_epi8(_mm256_and_si256(groups, spaces), zero);
      const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(x, lastControl), lastControl);
      const unsigned shift = 32 * part;
      m.Quote |= Bits32(_mm256_cmpeq_epi8(x, quote)) << shift;
      m.Backslash |= Bits32(_mm256_cmpeq_epi8(x, backslash)) << shift;
      m.Operator |= Bits32(isOperator) << shift;
      m.Space |= Bits32(isSpace) << shift;
      m.Control |= Bits32(control) << shift;
    }
    masks[block] = m;
  }
}

#endif

using ClassifyFunction = void (*)(const unsigned char*, std::size_t, BlockMasks*);

// ClassifyAvx2 may be returned only after the CPU check, as its instructions would fault on a CPU
// without AVX2.
ClassifyFunction Widest() {
#ifdef LOGCONV_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return ClassifyAvx2;
  return ClassifySse2;
#else
  return ClassifyPlainly;
#endif
}

}  // namespace

// Reads 64 * count bytes, so a caller whose data ends inside the last block needs readable padding
// after it. The choice of version is made once, on the first call, and kept.
void ClassifyBlocks(const unsigned char* bytes, std::size_t count, BlockMasks* masks) {
  static const ClassifyFunction classify = Widest();
  classify(bytes, count, masks);
}

// Lists the versions this CPU can run, from the plain one to the widest, so that they can be
// compared on the same bytes.
std::vector<Classifier> Classifiers() {
  std::vector<Classifier> all = {{"plain", ClassifyPlainly}};
#ifdef LOGCONV_X86
  all.push_back({"sse2", ClassifySse2});
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) all.push_back({"avx2", ClassifyAvx2});
#endif
  return all;
}

}  // namespace input
