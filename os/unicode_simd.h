// The codec's byte-shuffle kernels, built once with SSSE3 (os/unicode_ssse3.cpp) and once
// with AVX2 (os/unicode_avx2.cpp), where the AVX2 build also takes runs of ASCII and checks
// UTF-8 32 bytes per step.
//
// Decoding checks a block of UTF-8 first, 16 or 32 bytes per step, by the classes of each byte
// and the one before it (a lead byte must be followed by the right number of continuation
// bytes, none of an overlong form, a surrogate or a value above U+10FFFF), and then converts
// the checked bytes: a run of ASCII 16 or 32 per step, resumed right after each other
// character; other text four characters per step, placed into lanes by one shuffle chosen by
// where the characters end. Encoding takes ASCII the same way and other characters of the
// Basic Multilingual Plane four (or eight) per step, their bytes built in lanes and packed by
// one shuffle. What a step cannot take goes one character at a time.
//
// Each file that includes this gets its own copy (an unnamed namespace) built with its own
// instruction set; nothing here may have external linkage, nor call a library template that
// could be shared with a copy built for another processor.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/unicode_kernels.h"
#include "os/unicode_scalar.h"

namespace srmos::unicode {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide characters of 32 bits are assumed");

#if defined(__AVX2__)
constexpr std::ptrdiff_t kWide = 32;  // bytes or units of ASCII per step
#else
constexpr std::ptrdiff_t kWide = 16;
#endif

inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

inline bool allZero(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

// ---- Checking UTF-8 ------------------------------------------------------------------------

// Each fault of a byte pair as one bit; a pair is at fault when the classes of the first byte's
// high nibble, its low nibble and the second byte's high nibble all have the bit.
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead not followed by a continuation byte
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII followed by a continuation byte
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 followed by 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4..FF followed by 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED followed by A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1 followed by a continuation byte
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF followed by 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 followed by 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // two continuation bytes (fine in 3rd/4th place)
constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kTwoConts;

inline __m128i byTable(std::uint8_t t0, std::uint8_t t1, std::uint8_t t2, std::uint8_t t3,
                       std::uint8_t t4, std::uint8_t t5, std::uint8_t t6, std::uint8_t t7,
                       std::uint8_t t8, std::uint8_t t9, std::uint8_t t10, std::uint8_t t11,
                       std::uint8_t t12, std::uint8_t t13, std::uint8_t t14, std::uint8_t t15) {
  return _mm_setr_epi8(static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2),
                       static_cast<char>(t3), static_cast<char>(t4), static_cast<char>(t5),
                       static_cast<char>(t6), static_cast<char>(t7), static_cast<char>(t8),
                       static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
                       static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14),
                       static_cast<char>(t15));
}

inline __m128i firstHighClasses() {
  return byTable(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                 kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                 kTooShort | kOverlong3 | kSurrogate,
                 kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
}

inline __m128i firstLowClasses() {
  constexpr std::uint8_t kLarge = kTooLarge | kTooLarge1000;
  return byTable(kAnyLow | kOverlong2 | kOverlong3 | kOverlong4, kAnyLow | kOverlong2, kAnyLow,
                 kAnyLow, kAnyLow | kTooLarge, kAnyLow | kLarge, kAnyLow | kLarge, kAnyLow | kLarge,
                 kAnyLow | kLarge, kAnyLow | kLarge, kAnyLow | kLarge, kAnyLow | kLarge,
                 kAnyLow | kLarge, kAnyLow | kLarge | kSurrogate, kAnyLow | kLarge,
                 kAnyLow | kLarge);
}

inline __m128i secondHighClasses() {
  constexpr std::uint8_t kContinuation = kTooLong | kOverlong2 | kTwoConts;
  return byTable(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                 kTooShort, kContinuation | kOverlong3 | kTooLarge1000 | kOverlong4,
                 kContinuation | kOverlong3 | kTooLarge, kContinuation | kSurrogate | kTooLarge,
                 kContinuation | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
                 kTooShort);
}

// The faults of 16 bytes cur, given the 16 before them; zero when there are none. A third or
// fourth byte of a character is the one place where two continuation bytes may follow each
// other: the lead two or three bytes before allows exactly that.
inline __m128i faults16(__m128i cur, __m128i prev) {
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i prev1 = _mm_alignr_epi8(cur, prev, 15);
  const __m128i prev2 = _mm_alignr_epi8(cur, prev, 14);
  const __m128i prev3 = _mm_alignr_epi8(cur, prev, 13);
  const __m128i firstHigh =
      _mm_shuffle_epi8(firstHighClasses(), _mm_and_si128(_mm_srli_epi16(prev1, 4), low4));
  const __m128i firstLow = _mm_shuffle_epi8(firstLowClasses(), _mm_and_si128(prev1, low4));
  const __m128i secondHigh =
      _mm_shuffle_epi8(secondHighClasses(), _mm_and_si128(_mm_srli_epi16(cur, 4), low4));
  const __m128i pairs = _mm_and_si128(_mm_and_si128(firstHigh, firstLow), secondHigh);
  // 0x80 where the byte two before is E0 or above or the byte three before F0 or above.
  const __m128i third = _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(0xE0 - 0x80)),
                                     _mm_subs_epu8(prev3, _mm_set1_epi8(0xF0 - 0x80)));
  return _mm_xor_si128(pairs, _mm_and_si128(third, _mm_set1_epi8(static_cast<char>(0x80))));
}

// Non-zero when the 16 bytes end inside a character: what follows them must then be a
// continuation byte.
inline __m128i endsInside16(__m128i prev) {
  return _mm_subs_epu8(prev, byTable(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF));
}

#if defined(__AVX2__)
inline __m256i load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

inline __m256i both(__m128i v) { return _mm256_broadcastsi128_si256(v); }

inline __m256i faults32(__m256i cur, __m256i prev) {
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  // The 16 bytes before each half of cur.
  const __m256i before = _mm256_permute2x128_si256(prev, cur, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(cur, before, 15);
  const __m256i prev2 = _mm256_alignr_epi8(cur, before, 14);
  const __m256i prev3 = _mm256_alignr_epi8(cur, before, 13);
  const __m256i firstHigh = _mm256_shuffle_epi8(
      both(firstHighClasses()), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4));
  const __m256i firstLow =
      _mm256_shuffle_epi8(both(firstLowClasses()), _mm256_and_si256(prev1, low4));
  const __m256i secondHigh = _mm256_shuffle_epi8(both(secondHighClasses()),
                                                 _mm256_and_si256(_mm256_srli_epi16(cur, 4), low4));
  const __m256i pairs = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);
  const __m256i third = _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80)),
                                        _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xF0 - 0x80)));
  return _mm256_xor_si256(pairs,
                          _mm256_and_si256(third, _mm256_set1_epi8(static_cast<char>(0x80))));
}
#endif

// Whether [from, to) is UTF-8 that continues the whole characters before from; to - from is a
// multiple of 16. Whether the last character ends before to is left to what reads on. Reads
// up to 32 bytes before from, never before text.
inline bool checkUTF8(const unsigned char* text, const unsigned char* from,
                      const unsigned char* to) {
  __m128i faults = _mm_setzero_si128();
  const unsigned char* p = from;
  // Near the start of the text, what comes before is copied, with nothing before the start.
  while (p < to && p - text < kWide) {
    alignas(16) unsigned char before[16] = {};
    const std::size_t behind = p - text < 16 ? static_cast<std::size_t>(p - text) : 16;
    std::memcpy(before + 16 - behind, p - behind, behind);
    faults = _mm_or_si128(faults, faults16(load16(p), load16(before)));
    p += 16;
  }
#if defined(__AVX2__)
  __m256i wideFaults = _mm256_setzero_si256();
  // 64 bytes of ASCII need only the check that nothing before them ends inside a character.
  for (; to - p >= 64; p += 64) {
    const __m256i a = load32(p);
    const __m256i b = load32(p + 32);
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      faults = _mm_or_si128(faults, endsInside16(load16(p - 16)));
      continue;
    }
    wideFaults = _mm256_or_si256(wideFaults, faults32(a, load32(p - 32)));
    wideFaults = _mm256_or_si256(wideFaults, faults32(b, a));
  }
  faults = _mm_or_si128(faults, _mm_or_si128(_mm256_castsi256_si128(wideFaults),
                                             _mm256_extracti128_si256(wideFaults, 1)));
#else
  for (; to - p >= 64; p += 64) {
    const __m128i a = load16(p);
    const __m128i b = load16(p + 16);
    const __m128i c = load16(p + 32);
    const __m128i d = load16(p + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      faults = _mm_or_si128(faults, endsInside16(load16(p - 16)));
      continue;
    }
    faults = _mm_or_si128(faults, faults16(a, load16(p - 16)));
    faults = _mm_or_si128(faults, faults16(b, a));
    faults = _mm_or_si128(faults, faults16(c, b));
    faults = _mm_or_si128(faults, faults16(d, c));
  }
#endif
  for (; p < to; p += 16) faults = _mm_or_si128(faults, faults16(load16(p), load16(p - 16)));
  return allZero(faults);
}

// ---- Decoding -----------------------------------------------------------------------------

// Stores the 16 bytes of v as 16 units.
inline void widen16(__m128i v, wchar_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(v, zero);
  const __m128i high = _mm_unpackhi_epi8(v, zero);
  store16(out, _mm_unpacklo_epi16(low, zero));
  store16(out + 4, _mm_unpackhi_epi16(low, zero));
  store16(out + 8, _mm_unpacklo_epi16(high, zero));
  store16(out + 12, _mm_unpackhi_epi16(high, zero));
}

// Stores the 64 bytes at in as 64 units.
inline void widen64(const unsigned char* in, wchar_t* out) {
#if defined(__AVX2__)
  for (int i = 0; i < 64; i += 16) {
    const __m128i v = load16(in + i);
    store32(out + i, _mm256_cvtepu8_epi32(v));
    store32(out + i + 8, _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)));
  }
#else
  for (int i = 0; i < 64; i += 16) widen16(load16(in + i), out + i);
#endif
}

// Takes the first characters of the 16 bytes v of checked UTF-8 that end within its first 12
// bytes, at most four; ends marks the bytes that end a character. Answers the bytes taken.
// kPairs: whether characters beyond U+FFFF may be among them (else the caller knows there are
// none).
template <bool kPairs>
inline unsigned decodeStep(__m128i v, unsigned ends, wchar_t*& out) {
  const DecodeStep step = kDecodeTables.stepOf[ends & 0xFFF];
  // Each byte without its length bits: ASCII keeps 7 bits, a continuation byte 6, a lead of two,
  // three or four bytes 5, 4 or 3.
  const __m128i payloadBits =
      _mm_shuffle_epi8(byTable(0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x3F, 0x3F, 0x3F,
                               0x3F, 0x1F, 0x1F, 0x0F, 0x07),
                       _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)));
  const __m128i lanes =
      _mm_shuffle_epi8(_mm_and_si128(v, payloadBits), load16(kDecodeTables.shuffle[step.pattern]));
  // Last byte + 64 * the one before, then + 4096 * the pair before those.
  const __m128i pairs = _mm_maddubs_epi16(lanes, _mm_set1_epi16(0x4001));
  const __m128i codePoints = _mm_madd_epi16(pairs, _mm_set1_epi32(0x10000001));
  if (!kPairs) {
    store16(out, codePoints);
    out += step.count;
    return step.consumed;
  }
  // Characters beyond U+FFFF become surrogate pairs: each lane's first unit and its low
  // surrogate side by side, the low ones of the other lanes packed out. Without a branch on
  // whether there are any: text that has them mixes them with others at random.
  const __m128i beyond = _mm_cmpgt_epi32(codePoints, _mm_set1_epi32(0xFFFF));
  const int pairsOf = _mm_movemask_ps(_mm_castsi128_ps(beyond));
  const __m128i high = _mm_add_epi32(_mm_srli_epi32(codePoints, 10), _mm_set1_epi32(0xD7C0));
  const __m128i lowSurrogate =
      _mm_or_si128(_mm_and_si128(codePoints, _mm_set1_epi32(0x3FF)), _mm_set1_epi32(0xDC00));
  const __m128i first =
      _mm_xor_si128(codePoints, _mm_and_si128(_mm_xor_si128(codePoints, high), beyond));
  const __m128i firstTwo = _mm_unpacklo_epi32(first, lowSurrogate);
  const __m128i lastTwo = _mm_unpackhi_epi32(first, lowSurrogate);
  // For two lanes [a, low a, b, low b]: which units to keep, by which of them are pairs.
  alignas(16) static constexpr std::uint8_t kKeep[4][16] = {
      {0, 1, 2, 3, 8, 9, 10, 11, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x80, 0x80, 0x80, 0x80},
      {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 0x80, 0x80, 0x80, 0x80},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
  };
  store16(out, _mm_shuffle_epi8(firstTwo, load16(kKeep[pairsOf & 3])));
  store16(out + 2 + ((pairsOf & 1) + ((pairsOf >> 1) & 1)),
          _mm_shuffle_epi8(lastTwo, load16(kKeep[pairsOf >> 2])));
  out += step.count + __builtin_popcount(static_cast<unsigned>(pairsOf));
  return step.consumed;
}

// The bytes of the 64 at in that are not ASCII, and those that start a character; whether any
// is the lead of a four-byte character (F0 or above).
inline bool classify64(const unsigned char* in, std::uint64_t* notASCII, std::uint64_t* starts) {
#if defined(__AVX2__)
  const __m256i a = load32(in);
  const __m256i b = load32(in + 32);
  const __m256i fourLead = _mm256_set1_epi8(static_cast<char>(0xEF));
  // 0x80..0xBF are -128..-65 as signed bytes: the continuation bytes.
  const __m256i continuation = _mm256_set1_epi8(-65);
  *notASCII = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
              static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
  *starts = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(a, continuation))) |
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpgt_epi8(b, continuation))))
                << 32;
  return !_mm256_testz_si256(
      _mm256_or_si256(_mm256_subs_epu8(a, fourLead), _mm256_subs_epu8(b, fourLead)),
      _mm256_set1_epi8(-1));
#else
  const __m128i continuation = _mm_set1_epi8(-65);
  const __m128i fourLead = _mm_set1_epi8(static_cast<char>(0xEF));
  std::uint64_t ascii = 0;
  std::uint64_t first = 0;
  __m128i four = _mm_setzero_si128();
  for (std::ptrdiff_t i = 0; i < 4; ++i) {
    const __m128i v = load16(in + 16 * i);
    four = _mm_or_si128(four, _mm_subs_epu8(v, fourLead));
    ascii |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * i);
    first |= static_cast<std::uint64_t>(
                 static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, continuation))))
             << (16 * i);
  }
  *notASCII = ascii;
  *starts = first;
  return !allZero(four);
#endif
}

// Converts the characters of the 64 checked bytes at in that start within its first 49;
// answers the bytes taken (49 to 64).
template <bool kPairs>
inline unsigned decodeChunk(const unsigned char* in, std::uint64_t notASCII, std::uint64_t starts,
                            wchar_t*& out) {
  // The masks are kept shifted to the position reached, so that each step waits for no more
  // than its table entry.
  unsigned at = 0;
  std::uint64_t ends = starts >> 1;
  if (notASCII == ~std::uint64_t{0}) {
    // No ASCII at all, as in text of one script.
    do {
      const unsigned taken = decodeStep<kPairs>(load16(in + at), static_cast<unsigned>(ends), out);
      at += taken;
      ends >>= taken;
    } while (at <= 48);
    return at;
  }
  // Each round takes the ASCII ahead, up to 16 bytes of it, and then four characters of any
  // kind, without a branch on what the text holds.
  std::uint64_t others = notASCII;
  do {
    const unsigned ascii =
        static_cast<unsigned>(__builtin_ctzll(others | (std::uint64_t{1} << 16)));
    widen16(load16(in + at), out);
    at += ascii;
    out += ascii;
    if (at > 48) break;
    ends >>= ascii;
    others >>= ascii;
    const unsigned taken = decodeStep<kPairs>(load16(in + at), static_cast<unsigned>(ends), out);
    at += taken;
    ends >>= taken;
    others >>= taken;
  } while (at <= 48);
  return at;
}

// in and out refer to the caller's locals (see decode below).
[[gnu::always_inline]] inline bool decodeBlock(const unsigned char* text, const unsigned char*& in,
                                               const unsigned char* blockEnd,
                                               const unsigned char* end, wchar_t*& out) {
  // Checked up to 80 bytes past the block where the text goes on, so that 64-byte windows reach
  // the block's end; every byte a step reads must have been checked.
  const std::size_t reach =
      static_cast<std::size_t>((end - blockEnd > 80 ? blockEnd + 80 : end) - in);
  const unsigned char* const checkedEnd = in + (reach & ~std::size_t{15});
  if (!checkUTF8(text, in, checkedEnd)) return false;
  // 64 bytes at a time, their classes known at once, so that each step finds the next from
  // the masks rather than from a load of the bytes it stops at.
  while (in < blockEnd && checkedEnd - in >= 64) {
    std::uint64_t notASCII, starts;
    const bool pairs = classify64(in, &notASCII, &starts);
    if (notASCII == 0) {
      widen64(in, out);
      in += 64;
      out += 64;
      continue;
    }
    in += pairs ? decodeChunk<true>(in, notASCII, starts, out)
                : decodeChunk<false>(in, notASCII, starts, out);
  }
  // 16 bytes at a time where fewer than 64 are checked.
  while (in < blockEnd && checkedEnd - in >= 16) {
    const __m128i v = load16(in);
    const unsigned notASCII = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (notASCII == 0) {
      widen16(v, out);
      in += 16;
      out += 16;
      continue;
    }
    const unsigned starts =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65))));
    in += decodeStep<true>(v, starts >> 1, out);
  }
  // The last few bytes of the text.
  while (in < blockEnd) {
    if (!decodeCharacter(in, end, out)) return false;
  }
  return true;
}

// The pointers are kept in locals: a vector store may alias anything, so the caller's would be
// stored and loaded again at every step.
bool decode(const unsigned char* text, const unsigned char*& at, const unsigned char* blockEnd,
            const unsigned char* end, wchar_t*& to) {
  const unsigned char* in = at;
  wchar_t* out = to;
  const bool ok = decodeBlock(text, in, blockEnd, end, out);
  at = in;
  to = out;
  return ok;
}

// ---- Encoding -----------------------------------------------------------------------------

inline bool isHighSurrogate(std::uint32_t unit) { return (unit & ~0x3FFu) == 0xD800; }
inline bool isLowSurrogate(std::uint32_t unit) { return (unit & ~0x3FFu) == 0xDC00; }

// The 16 units at in as bytes; a unit above 0x7F gives a byte of 0x80 or above, a negative
// one 0.
inline __m128i packUnits(const wchar_t* in) {
  const __m128i a = load16(in);
  const __m128i b = load16(in + 4);
  const __m128i c = load16(in + 8);
  const __m128i d = load16(in + 12);
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Which of 16 packed units are plain ASCII, 1 to 0x7F: the only bytes above 0 as signed bytes.
inline unsigned plainASCII16(__m128i packed) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(packed, _mm_setzero_si128())));
}

// Lanes of 32-bit units with the compilers' vector operators (comparisons give -1 where they
// hold), so that the group steps are written once for four units and for eight.
using Lanes4 = std::int32_t __attribute__((vector_size(16)));

template <typename Lanes>
inline Lanes loadLanes(const wchar_t* in) {
  Lanes lanes;
  std::memcpy(&lanes, in, sizeof lanes);
  return lanes;
}

inline bool anyLane(Lanes4 mask) { return _mm_movemask_epi8(reinterpret_cast<__m128i>(mask)) != 0; }
inline unsigned laneBits(Lanes4 mask) {
  return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
}

#if defined(__AVX2__)
using Lanes8 = std::int32_t __attribute__((vector_size(32)));

inline bool anyLane(Lanes8 mask) {
  const __m256i bits = reinterpret_cast<__m256i>(mask);
  return !_mm256_testz_si256(bits, bits);
}
inline unsigned laneBits(Lanes8 mask) {
  return static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
}
#endif

// Lanes that keep units from a group of the Basic Multilingual Plane: a value above U+FFFF (or
// negative), a surrogate, or a NUL where the text ends at one.
template <bool kToNul, typename Lanes>
inline Lanes unusual(Lanes units) {
  Lanes faults = ((units & ~0xFFFF) != 0) | ((units & ~0x7FF) == 0xD800);
  if (kToNul) faults |= units == 0;
  return faults;
}

// The UTF-8 bytes of units below U+10000 in their lanes, the last byte lowest; *lengths marks
// the units of two bytes or more and of three.
template <typename Lanes>
inline Lanes planeBytes(Lanes units, Lanes* multi, Lanes* three) {
  *multi = units > 0x7F;
  *three = units > 0x7FF;
  const Lanes payload = (units & 0x3F) | ((units << 2) & 0x3F00) | ((units << 4) & 0x0F0000);
  // The length bits: 10 on a continuation byte, 110 or 1110 on a lead.
  const Lanes marks = (*multi & 0xC080) ^ (*three & 0xE04000);
  return units ^ ((units ^ (payload | marks)) & *multi);
}

// The UTF-8 bytes, in their lanes, of units that may hold surrogate pairs and code points
// above U+FFFF given as one unit, and each lane's length, 0 to 4: a pair's bytes go in the lane
// of its high surrogate and none in that of its low one. next and prev hold each lane's
// neighbours. False for malformed units (or a NUL where the text ends at one).
template <bool kToNul, typename Lanes>
inline bool pairBytes(Lanes units, Lanes next, Lanes prev, Lanes* bytes, Lanes* lengths) {
  const Lanes isHigh = (units & ~0x3FF) == 0xD800;
  const Lanes isLow = (units & ~0x3FF) == 0xDC00;
  // A high surrogate must be followed by a low one and a low one preceded by a high one; no
  // value lies above U+10FFFF (nor is negative).
  Lanes faults = (isHigh & ~((next & ~0x3FF) == 0xDC00)) | (isLow & ~((prev & ~0x3FF) == 0xD800));
  faults |= (units > 0x10FFFF) | (units < 0);
  if (kToNul) faults |= units == 0;
  if (anyLane(faults)) return false;
  const Lanes pairs = (units << 10) + next - ((0xD800 << 10) + 0xDC00 - 0x10000);
  const Lanes c = ~isLow & (units ^ ((units ^ pairs) & isHigh));
  const Lanes multi = c > 0x7F;
  const Lanes three = c > 0x7FF;
  const Lanes four = c > 0xFFFF;
  const Lanes payload =
      (c & 0x3F) | ((c << 2) & 0x3F00) | ((c << 4) & 0x3F0000) | ((c << 6) & 0x07000000);
  const Lanes marks =
      (multi & 0xC080) ^ (three & 0xE04000) ^ (four & static_cast<std::int32_t>(0xF0600000u));
  *bytes = c ^ ((c ^ (payload | marks)) & multi);
  // The masks are -1 where they hold.
  *lengths = ~isLow & (1 - multi - three - four);
  return true;
}

// The lengths of four lanes as the digits of base 5 of one number.
inline unsigned lengthDigits(Lanes4 lengths) {
  __m128i digits =
      _mm_madd_epi16(reinterpret_cast<__m128i>(lengths), _mm_setr_epi16(1, 0, 5, 0, 25, 0, 125, 0));
  digits = _mm_add_epi32(digits, _mm_srli_si128(digits, 8));
  digits = _mm_add_epi32(digits, _mm_srli_si128(digits, 4));
  return static_cast<unsigned>(_mm_cvtsi128_si32(digits));
}

// Encodes four units of the Basic Multilingual Plane outside the surrogates (the caller knows
// them to be such). out needs 16 bytes of room.
inline void encodePlane4(const wchar_t* in, char*& out) {
  Lanes4 multi, three;
  const Lanes4 bytes = planeBytes(loadLanes<Lanes4>(in), &multi, &three);
  const unsigned masks = laneBits(multi) | (laneBits(three) << 4);
  store16(out,
          _mm_shuffle_epi8(reinterpret_cast<__m128i>(bytes), load16(kEncodeTables.shuffle[masks])));
  out += kEncodeTables.total[masks];
}

// Encodes four units that may hold surrogate pairs (see pairBytes); the low surrogate in the
// first lane is a pair's when before (the unit before in[0], 0 at the start of the text) is its
// high one. Reads in[4]. Answers false, writing nothing, for malformed units (or a NUL where
// the text ends at one), which the caller then finds one at a time. out needs 16 bytes.
template <bool kToNul>
inline bool encodeWithPairs4(const wchar_t* in, std::uint32_t before, char*& out) {
  const Lanes4 units = loadLanes<Lanes4>(in);
  const Lanes4 prev = reinterpret_cast<Lanes4>(_mm_alignr_epi8(
      reinterpret_cast<__m128i>(units), _mm_set1_epi32(static_cast<int>(before)), 12));
  Lanes4 bytes, lengths;
  if (!pairBytes<kToNul>(units, loadLanes<Lanes4>(in + 1), prev, &bytes, &lengths)) return false;
  const unsigned pattern = lengthDigits(lengths);
  store16(out, _mm_shuffle_epi8(reinterpret_cast<__m128i>(bytes),
                                load16(kEncodeTables.withPairs[pattern])));
  out += kEncodeTables.withPairsTotal[pattern];
  return true;
}

#if defined(__AVX2__)
using Group = Lanes8;
constexpr std::ptrdiff_t kGroup = 8;

// The two halves' shuffles and lengths, by their indexes, applied and stored.
inline void storeHalves(Lanes8 bytes, const std::uint8_t (*shuffles)[16],
                        const std::uint8_t* totals, unsigned low, unsigned high, char*& out) {
  const __m256i shuffle = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(shuffles[low])),
                                                  load16(shuffles[high]), 1);
  const __m256i packed = _mm256_shuffle_epi8(reinterpret_cast<__m256i>(bytes), shuffle);
  store16(out, _mm256_castsi256_si128(packed));
  out += totals[low];
  store16(out, _mm256_extracti128_si256(packed, 1));
  out += totals[high];
}

// The same as encodePlane4 for eight units; out needs 32 bytes of room.
inline void encodePlane(const wchar_t* in, char*& out) {
  Lanes8 multi, three;
  const Lanes8 bytes = planeBytes(loadLanes<Lanes8>(in), &multi, &three);
  const unsigned multiBits = laneBits(multi);
  const unsigned threeBits = laneBits(three);
  storeHalves(bytes, kEncodeTables.shuffle, kEncodeTables.total,
              (multiBits & 0xF) | ((threeBits & 0xF) << 4), (multiBits >> 4) | (threeBits & 0xF0),
              out);
}

// The same as encodeWithPairs4 for eight units; reads in[8]. Answers the units taken: 8, or 0
// for malformed units. out needs 32 bytes of room.
template <bool kToNul>
inline std::ptrdiff_t encodeWithPairs(const wchar_t* in, std::uint32_t before, char*& out) {
  const Lanes8 units = loadLanes<Lanes8>(in);
  const Lanes8 prev = reinterpret_cast<Lanes8>(
      _mm256_blend_epi32(_mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(units),
                                                     _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
                         _mm256_set1_epi32(static_cast<int>(before)), 0x01));
  Lanes8 bytes, lengths;
  if (!pairBytes<kToNul>(units, loadLanes<Lanes8>(in + 1), prev, &bytes, &lengths)) return 0;
  // The lengths as digits of base 5, one number for each half.
  __m256i digits =
      _mm256_madd_epi16(reinterpret_cast<__m256i>(lengths),
                        _mm256_setr_epi16(1, 0, 5, 0, 25, 0, 125, 0, 1, 0, 5, 0, 25, 0, 125, 0));
  digits = _mm256_add_epi32(digits, _mm256_srli_si256(digits, 8));
  digits = _mm256_add_epi32(digits, _mm256_srli_si256(digits, 4));
  storeHalves(bytes, kEncodeTables.withPairs, kEncodeTables.withPairsTotal,
              static_cast<unsigned>(_mm256_cvtsi256_si32(digits)),
              static_cast<unsigned>(_mm256_extract_epi32(digits, 4)), out);
  return 8;
}
#else
// Two steps of four make a group, so that a round's look for ASCII is shared by eight units.
using Group = Lanes4;
constexpr std::ptrdiff_t kGroup = 8;

inline void encodePlane(const wchar_t* in, char*& out) {
  encodePlane4(in, out);
  encodePlane4(in + 4, out);
}

template <bool kToNul>
inline std::ptrdiff_t encodeWithPairs(const wchar_t* in, std::uint32_t before, char*& out) {
  if (!encodeWithPairs4<kToNul>(in, before, out)) return 0;
  return encodeWithPairs4<kToNul>(in + 4, static_cast<std::uint32_t>(in[3]), out) ? 8 : 4;
}
#endif

// A chunk: rounds start within its first 49 units, and read up to kChunkReach.
constexpr std::ptrdiff_t kChunkReach = 48 + 16 + kGroup + 8;

// Which of the 64 units at in are plain ASCII.
inline std::uint64_t plainASCII64(const wchar_t* in) {
  std::uint64_t plain = 0;
  for (int i = 0; i < 64; i += 16) {
    plain |= static_cast<std::uint64_t>(plainASCII16(packUnits(in + i))) << i;
  }
  return plain;
}

// One character at a time to blockEnd. A low surrogate right after a high one was encoded with
// it by a group that ended between the two.
template <bool kToNul>
inline Encoded encodeOneByOne(const wchar_t* text, const wchar_t*& in, const wchar_t* blockEnd,
                              const wchar_t* end, char*& out) {
  if (in > text && in < end && isLowSurrogate(static_cast<std::uint32_t>(*in)) &&
      isHighSurrogate(static_cast<std::uint32_t>(in[-1]))) {
    ++in;
  }
  while (in < blockEnd) {
    if (kToNul && *in == 0) return Encoded::kNul;
    if (!encodeCharacter(in, end, out)) return Encoded::kMalformed;
  }
  return Encoded::kBlockDone;
}

// The rounds of a chunk at in, others marking its units that are not plain ASCII: each takes
// the ASCII ahead, up to 16 units of it, and then a group of any kind, without a branch on what
// the text holds; the mask is kept shifted to the position. kPairs: whether groups take
// surrogate pairs and code points above U+FFFF. Without, the groups' units are taken to be of
// the Basic Multilingual Plane, and *unusual says afterwards whether any was not, in which case
// what was written is to be written again with kPairs; with kPairs, *unusual says whether the
// groups met any such unit. Answers the units taken (49 to 48 + 16 + kGroup), or -1 with *at
// where a group meets units that are malformed or the NUL that ends the text.
template <bool kToNul, bool kPairs>
[[gnu::always_inline]] inline std::ptrdiff_t encodeRounds(const wchar_t* text, const wchar_t* in,
                                                          std::uint64_t others, std::ptrdiff_t* at,
                                                          bool* unusualUnits, char*& out) {
  constexpr std::ptrdiff_t kLanes = sizeof(Group) / sizeof(std::int32_t);
  Group unusualLanes{};
  *at = 0;
  do {
    const unsigned ascii =
        static_cast<unsigned>(__builtin_ctzll(others | (std::uint64_t{1} << 16)));
    store16(out, packUnits(in + *at));
    *at += ascii;
    out += ascii;
    const wchar_t* const group = in + *at;
    for (std::ptrdiff_t i = 0; i < kGroup; i += kLanes) {
      unusualLanes |= unusual<kToNul>(loadLanes<Group>(group + i));
    }
    if (!kPairs) {
      encodePlane(group, out);
    } else {
      const std::ptrdiff_t taken = encodeWithPairs<kToNul>(
          group, group > text ? static_cast<std::uint32_t>(group[-1]) : 0, out);
      if (taken < kGroup) {
        *at += taken;
        return -1;
      }
    }
    *at += kGroup;
    others >>= ascii + kGroup;
  } while (*at <= 48);
  *unusualUnits = anyLane(unusualLanes);
  return *at;
}

// in and out refer to the caller's locals (see encode below).
template <bool kToNul>
[[gnu::always_inline]] inline Encoded encodeBlock(const wchar_t* text, const wchar_t*& in,
                                                  const wchar_t* blockEnd, const wchar_t* end,
                                                  char*& out) {
  // Whether the chunk before had units outside the Basic Multilingual Plane path: text that has
  // them mostly has them in chunk after chunk, whose rounds then take them at once rather than
  // after a try without.
  bool expectPairs = false;
  // A chunk takes 49 to 48 + 16 + kGroup units and reads up to kChunkReach.
  while (in < blockEnd && end - in >= kChunkReach) {
    const std::uint64_t plain = plainASCII64(in);
    if (plain == ~std::uint64_t{0}) {
      for (int i = 0; i < 64; i += 16) store16(out + i, packUnits(in + i));
      in += 64;
      out += 64;
      continue;
    }
    std::ptrdiff_t at = 0;
    std::ptrdiff_t taken = 0;
    bool unusualUnits = true;
    if (!expectPairs) {
      char* const chunkOut = out;
      taken = encodeRounds<kToNul, false>(text, in, ~plain, &at, &unusualUnits, out);
      if (unusualUnits) out = chunkOut;
    }
    if (unusualUnits) {
      taken = encodeRounds<kToNul, true>(text, in, ~plain, &at, &unusualUnits, out);
      expectPairs = unusualUnits;
    }
    if (taken < 0) {
      // A fault among the group's units: found, or the NUL reached, one character at a time.
      in += at;
      const Encoded result = encodeOneByOne<kToNul>(text, in, blockEnd, end, out);
      if (result != Encoded::kBlockDone) return result;
      continue;
    }
    in += taken;
  }
  // The last few units of the text.
  return encodeOneByOne<kToNul>(text, in, blockEnd, end, out);
}

// The pointers are kept in locals: a vector store may alias anything, so the caller's would be
// stored and loaded again at every step.
template <bool kToNul>
Encoded encode(const wchar_t* text, const wchar_t*& at, const wchar_t* blockEnd, const wchar_t* end,
               char*& to) {
  const wchar_t* in = at;
  char* out = to;
  const Encoded result = encodeBlock<kToNul>(text, in, blockEnd, end, out);
  at = in;
  to = out;
  return result;
}

constexpr Kernels kKernels{decode, encode<false>, encode<true>};

}  // namespace
}  // namespace srmos::unicode
