// The codec's byte-shuffle kernels, built once with SSSE3 (codec/utf_ssse3.cpp) and once
// with AVX2 (codec/utf_avx2.cpp), where the AVX2 build also checks UTF-8 and widens ASCII 32
// bytes per step.
//
// Decoding takes UTF-8 64 bytes at a time, each window loaded once: it is checked by the
// classes of each byte and the one before it (a lead byte must be followed by the right number
// of continuation bytes, none of an overlong form, a surrogate or a value above U+10FFFF), and
// then converted: ASCII widened from the registers; characters of one or two bytes alone by
// each byte's 16-bit value (a continuation byte's that of its character), of which a shuffle
// per eight bytes keeps those that end a character; other text by steps, each placing the
// characters that end within 12 bytes into lanes by one shuffle chosen by where they end, six
// characters of one or two bytes or four of any length, with runs of ASCII between them taken
// 16 at a time; characters of three bytes alone four per 12 bytes at known places. With AVX2,
// text with characters beyond U+FFFF is taken eight bytes per step, none waiting for another:
// the places where characters start, from a table by their mask, gather each character's bytes
// into a 32-bit lane, where the class of its first byte makes its unit (the short texts' kernel
// of codec/short_avx2.h does the same). Encoding
// takes 16 units per round by what they hold: ASCII, characters of up to two bytes (built in
// 16-bit lanes), of three bytes alone, of the Basic Multilingual Plane, or with surrogate pairs
// and code points above U+FFFF, their bytes built in lanes and packed by one shuffle. The end
// of a text is read in windows that stop at it (bytes moved down from its last 16, units read
// under a mask), so that the same steps take it; what a step cannot take goes one character at
// a time.
//
// Each file that includes this gets its own copy (an unnamed namespace) built with its own
// instruction set; nothing here may have external linkage, nor call a library template that
// could be shared with a copy built for another processor.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/kernels.h"
#include "codec/scalar.h"
#include "codec/utf8check.h"

namespace srmcodec {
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

inline __m128i firstHighClasses() { return load16(kFirstHighClasses); }
inline __m128i firstLowClasses() { return load16(kFirstLowClasses); }
inline __m128i secondHighClasses() { return load16(kSecondHighClasses); }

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
inline __m128i endsInside16(__m128i prev) { return _mm_subs_epu8(prev, load16(kLastOfWhole)); }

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

// ---- Decoding -----------------------------------------------------------------------------

// Stores the 16 bytes of v as 16 units.
inline void widen16(__m128i v, wchar_t* out) {
#if defined(__AVX2__)
  store32(out, _mm256_cvtepu8_epi32(v));
  store32(out + 8, _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)));
#else
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(v, zero);
  const __m128i high = _mm_unpackhi_epi8(v, zero);
  store16(out, _mm_unpacklo_epi16(low, zero));
  store16(out + 4, _mm_unpackhi_epi16(low, zero));
  store16(out + 8, _mm_unpacklo_epi16(high, zero));
  store16(out + 12, _mm_unpackhi_epi16(high, zero));
#endif
}

// Each byte without its length bits: ASCII keeps 7 bits, a continuation byte 6, a lead of two,
// three or four bytes 5, 4 or 3.
inline __m128i payloadOf(__m128i v) {
  const __m128i payloadBits = _mm_shuffle_epi8(
      load16(kPayloadBits), _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)));
  return _mm_and_si128(v, payloadBits);
}

// Takes the first characters of the 16 bytes v of checked UTF-8 that end within its first 12
// bytes: six where those are of one or two bytes each (as in text in Latin, Cyrillic, Greek or
// Arabic letters), else at most four; ends marks the bytes that end a character. Answers the
// bytes taken. kPairs: whether characters beyond U+FFFF may be among them (else the caller
// knows there are none).
template <bool kPairs>
inline unsigned decodeStep(__m128i v, unsigned ends, wchar_t*& out) {
  const SixStep six = kDecodeTables.sixOf[ends & 0xFFF];
  if (six.consumed != 0) {
    // Last byte + 64 * the lead, in 16-bit lanes.
    const __m128i lanes =
        _mm_shuffle_epi8(payloadOf(v), load16(kDecodeTables.sixShuffle[six.pattern]));
    const __m128i units = _mm_maddubs_epi16(lanes, _mm_set1_epi16(0x4001));
#if defined(__AVX2__)
    store32(out, _mm256_cvtepu16_epi32(units));
#else
    store16(out, _mm_unpacklo_epi16(units, _mm_setzero_si128()));
    store16(out + 4, _mm_unpackhi_epi16(units, _mm_setzero_si128()));
#endif
    out += 6;
    return six.consumed;
  }
  const DecodeStep step = kDecodeTables.stepOf[ends & 0xFFF];
  const __m128i lanes = _mm_shuffle_epi8(payloadOf(v), load16(kDecodeTables.shuffle[step.pattern]));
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

// 64 bytes of the text, in registers.
struct Bytes64 {
#if defined(__AVX2__)
  __m256i low, high;
#else
  __m128i part[4];
#endif
};

inline Bytes64 load64(const unsigned char* in) {
#if defined(__AVX2__)
  return {load32(in), load32(in + 32)};
#else
  return {{load16(in), load16(in + 16), load16(in + 32), load16(in + 48)}};
#endif
}

inline bool allASCII(const Bytes64& bytes) {
#if defined(__AVX2__)
  return _mm256_movemask_epi8(_mm256_or_si256(bytes.low, bytes.high)) == 0;
#else
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(bytes.part[0], bytes.part[1]),
                                        _mm_or_si128(bytes.part[2], bytes.part[3]))) == 0;
#endif
}

// The faults of the 64 bytes, given the 16 before them; zero when there are none.
inline __m128i faults64(const Bytes64& bytes, __m128i before) {
#if defined(__AVX2__)
  const __m256i faults =
      _mm256_or_si256(faults32(bytes.low, _mm256_inserti128_si256(bytes.low, before, 1)),
                      faults32(bytes.high, bytes.low));
  return _mm_or_si128(_mm256_castsi256_si128(faults), _mm256_extracti128_si256(faults, 1));
#else
  return _mm_or_si128(
      _mm_or_si128(faults16(bytes.part[0], before), faults16(bytes.part[1], bytes.part[0])),
      _mm_or_si128(faults16(bytes.part[2], bytes.part[1]), faults16(bytes.part[3], bytes.part[2])));
#endif
}

// Stores the 64 bytes as 64 units.
inline void widen64(const Bytes64& bytes, wchar_t* out) {
#if defined(__AVX2__)
  const __m128i parts[4] = {
      _mm256_castsi256_si128(bytes.low), _mm256_extracti128_si256(bytes.low, 1),
      _mm256_castsi256_si128(bytes.high), _mm256_extracti128_si256(bytes.high, 1)};
  for (std::ptrdiff_t i = 0; i < 4; ++i) {
    store32(out + 16 * i, _mm256_cvtepu8_epi32(parts[i]));
    store32(out + 16 * i + 8, _mm256_cvtepu8_epi32(_mm_srli_si128(parts[i], 8)));
  }
#else
  for (std::ptrdiff_t i = 0; i < 4; ++i) widen16(bytes.part[i], out + 16 * i);
#endif
}

// The bytes of the 64 that are not ASCII, and those that start a character; whether any is the
// lead of a four-byte character (F0 or above).
inline bool classify64(const Bytes64& bytes, std::uint64_t* notASCII, std::uint64_t* starts) {
#if defined(__AVX2__)
  const __m256i a = bytes.low;
  const __m256i b = bytes.high;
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
  for (int i = 0; i < 4; ++i) {
    const __m128i v = bytes.part[i];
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

// Converts the characters of 64 checked bytes that start at or before last (48 at most, so
// that a step's 12 bytes lie within the masks); window(at) gives the 16 bytes from at. Answers
// the bytes taken (last + 1 to last + 16).
template <bool kPairs, typename Window>
[[gnu::always_inline]] inline unsigned decodeRounds(const Window& window, std::uint64_t notASCII,
                                                    std::uint64_t starts, unsigned last,
                                                    wchar_t*& out) {
  // The masks are kept shifted to the position reached, so that each step waits for no more
  // than its table entry.
  unsigned at = 0;
  std::uint64_t ends = starts >> 1;
  if (__builtin_popcountll(notASCII) >= 48) {
    // Little or no ASCII, as in text of one script, whose spaces between the words the steps
    // take with the letters.
    do {
      const unsigned taken = decodeStep<kPairs>(window(at), static_cast<unsigned>(ends), out);
      at += taken;
      ends >>= taken;
    } while (at <= last);
    return at;
  }
  // Each round takes the ASCII ahead, up to 16 bytes of it, and then the characters of a step,
  // without a branch on what the text holds.
  std::uint64_t others = notASCII;
  do {
    const unsigned ascii =
        static_cast<unsigned>(__builtin_ctzll(others | (std::uint64_t{1} << 16)));
    widen16(window(at), out);
    at += ascii;
    out += ascii;
    if (at > last) break;
    ends >>= ascii;
    others >>= ascii;
    const unsigned taken = decodeStep<kPairs>(window(at), static_cast<unsigned>(ends), out);
    at += taken;
    ends >>= taken;
    others >>= taken;
  } while (at <= last);
  return at;
}

#if defined(__AVX2__)
// Lane i of eight: the four bytes of src from places[i].
inline __m256i characterLanes(__m128i src, const std::uint8_t* places) {
  std::uint64_t at;
  std::memcpy(&at, places, sizeof at);
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(at)),
                          _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4,
                                           4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7));
  return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(src),
                             _mm256_add_epi8(spread, _mm256_set1_epi32(0x03020100)));
}

// The units of eight lanes, each holding the bytes that its unit is made from, the first
// lowest (codec/utf8check.h).
inline __m256i unitsOfLanes(__m256i bytes) {
  // The first byte's high nibble, and 0x80 (a shuffle's zero) in the other bytes.
  const __m256i nibble =
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(bytes, 4), _mm256_set1_epi32(0x0F)),
                      _mm256_set1_epi32(static_cast<int>(0x80808000u)));
  const __m256i shift = _mm256_shuffle_epi8(both(load16(kShiftOfLead)), nibble);
  const __m256i leadBits = _mm256_shuffle_epi8(both(load16(kBitsOfLead)), nibble);
  // The continuation bytes keep six bits.
  const __m256i payload =
      _mm256_and_si256(bytes, _mm256_or_si256(leadBits, _mm256_set1_epi32(0x3F3F3F00)));
  // Byte 0 * 64 + byte 1, byte 2 * 64 + byte 3; then the first * 4096 + the second.
  const __m256i pairs = _mm256_maddubs_epi16(payload, _mm256_set1_epi16(0x0140));
  const __m256i joined = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  // The addend of each lane, by its index: 1 for a third byte (80..BF), 2 for a lead of four.
  alignas(16) static constexpr std::uint8_t kAddendOf[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                             1, 1, 1, 1, 0, 0, 0, 2};
  const __m256i addend = _mm256_permutevar8x32_epi32(
      _mm256_setr_epi32(0, kLowSurrogateAddend, kHighSurrogateAddend, 0, 0, 0, 0, 0),
      _mm256_shuffle_epi8(both(load16(kAddendOf)), nibble));
  return _mm256_srlv_epi32(_mm256_add_epi32(joined, addend), shift);
}

// The leads of four bytes among 64 (F0 and above: -16 to -1 as signed bytes), of which notASCII
// marks those of the top bit.
inline std::uint64_t foursOf64(const Bytes64& bytes, std::uint64_t notASCII) {
  const __m256i above = _mm256_set1_epi8(-17);
  return notASCII &
         (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(bytes.low, above))) |
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(
              _mm256_movemask_epi8(_mm256_cmpgt_epi8(bytes.high, above))))
              << 32);
}

// Converts the characters of 64 checked bytes at in that start there, by the places of those
// that start at starts, of four bytes at fours; the bytes after them may be read (up to 72).
// Each eight bytes take one step, whatever they hold, and make a unit of each character that
// starts there and, for a character beyond U+FFFF, its low surrogate at its third byte. Answers
// the bytes taken: the 64 and the rest of a character that runs past them.
inline unsigned decodeByPlaces(const unsigned char* in, std::uint64_t starts, std::uint64_t fours,
                               wchar_t*& out) {
  const std::uint64_t made = starts | (fours << 2);
  for (std::ptrdiff_t i = 0; i < 8; ++i) {
    const unsigned places = static_cast<unsigned>(made >> (8 * i)) & 0xFF;
    store32(out, unitsOfLanes(characterLanes(load16(in + 8 * i), kDecodeTables.placesOf[places])));
    out += __builtin_popcount(places);
  }
  if ((fours >> 62) != 0) {
    // A character of four bytes that starts in the last two: its low surrogate from its third
    // and fourth bytes, past the 64.
    const unsigned char* const third = in + 64 + (fours >> 63);
    *out++ = static_cast<wchar_t>(0xDC00 | ((third[0] & 0x0F) << 6) | (third[1] & 0x3F));
  }
  // The continuation bytes after the 64, which are zero bytes of this word.
  std::uint32_t after;
  std::memcpy(&after, in + 64, sizeof after);
  const std::uint32_t others = ((after & 0xC0C0C0C0u) ^ 0x80808080u) | 0x80000000u;
  return 64 + static_cast<unsigned>(__builtin_ctz(others)) / 8;
}
#endif

// Whether any of the 64 bytes is a lead of three or four bytes: E0 and above.
inline bool anyLongLead(const Bytes64& bytes) {
#if defined(__AVX2__)
  const __m256i two = _mm256_set1_epi8(static_cast<char>(0xDF));
  const __m256i above =
      _mm256_or_si256(_mm256_subs_epu8(bytes.low, two), _mm256_subs_epu8(bytes.high, two));
  return !_mm256_testz_si256(above, above);
#else
  const __m128i two = _mm_set1_epi8(static_cast<char>(0xDF));
  return !allZero(_mm_or_si128(
      _mm_or_si128(_mm_subs_epu8(bytes.part[0], two), _mm_subs_epu8(bytes.part[1], two)),
      _mm_or_si128(_mm_subs_epu8(bytes.part[2], two), _mm_subs_epu8(bytes.part[3], two))));
#endif
}

// The 16 bytes of a window from byte 16 * i.
inline __m128i partOf(const Bytes64& bytes, int i) {
#if defined(__AVX2__)
  const __m256i half = i < 2 ? bytes.low : bytes.high;
  return i % 2 == 0 ? _mm256_castsi256_si128(half) : _mm256_extracti128_si256(half, 1);
#else
  return bytes.part[i];
#endif
}

// Converts 16 bytes v of checked text of characters of one or two bytes, prev the 16 before
// them: each byte's 16-bit value, a continuation byte's that of its character, and of those
// the values of the bytes that end a character (all but the leads), packed by a shuffle for
// each eight. out needs 16 units of room.
inline void decodeTwoBytes16(__m128i v, __m128i prev, wchar_t*& out) {
  const __m128i before = _mm_alignr_epi8(v, prev, 15);
  // The leads: C0 and above, the bytes of the top bit that are above -65 as signed bytes.
  const unsigned leads = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65))) & _mm_movemask_epi8(v));
  const unsigned low = leads & 0xFF;
  const unsigned high = leads >> 8;
#if defined(__AVX2__)
  const __m256i bytes = _mm256_cvtepu8_epi16(v);
  const __m256i firsts = _mm256_cvtepu8_epi16(before);
  const __m256i two =
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(firsts, _mm256_set1_epi16(0x1F)), 6),
                      _mm256_and_si256(bytes, _mm256_set1_epi16(0x3F)));
  const __m256i continuation =
      _mm256_cmpeq_epi16(_mm256_and_si256(bytes, _mm256_set1_epi16(0xC0)), _mm256_set1_epi16(0x80));
  const __m256i values = _mm256_blendv_epi8(bytes, two, continuation);
  const __m256i packed = _mm256_shuffle_epi8(
      values, _mm256_inserti128_si256(_mm256_castsi128_si256(load16(kDecodeTables.keepWords[low])),
                                      load16(kDecodeTables.keepWords[high]), 1));
  store32(out, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(packed)));
  out += kDecodeTables.keptWords[low];
  store32(out, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(packed, 1)));
  out += kDecodeTables.keptWords[high];
#else
  const __m128i zero = _mm_setzero_si128();
  const unsigned masks[2] = {low, high};
  for (int half = 0; half < 2; ++half) {
    const __m128i bytes = half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
    const __m128i firsts =
        half == 0 ? _mm_unpacklo_epi8(before, zero) : _mm_unpackhi_epi8(before, zero);
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(firsts, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(bytes, _mm_set1_epi16(0x3F)));
    const __m128i continuation =
        _mm_cmpeq_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0xC0)), _mm_set1_epi16(0x80));
    const __m128i values =
        _mm_or_si128(_mm_and_si128(continuation, two), _mm_andnot_si128(continuation, bytes));
    const __m128i packed = _mm_shuffle_epi8(values, load16(kDecodeTables.keepWords[masks[half]]));
    store16(out, _mm_unpacklo_epi16(packed, zero));
    store16(out + 4, _mm_unpackhi_epi16(packed, zero));
    out += kDecodeTables.keptWords[masks[half]];
  }
#endif
}

// Where 64 bytes of characters of three bytes start them.
constexpr std::uint64_t kThreeByteStarts = 0x9249249249249249u;

// Stores the four characters of three bytes at the start of v as four units.
inline void decodeThreeBytes4(__m128i v, wchar_t* out) {
  // The shuffle of four characters of three bytes: the lengths as digits of base 5.
  constexpr unsigned kPattern = 3 + 5 * 3 + 25 * 3 + 125 * 3;
  const __m128i lanes = _mm_shuffle_epi8(payloadOf(v), load16(kDecodeTables.shuffle[kPattern]));
  const __m128i pairs = _mm_maddubs_epi16(lanes, _mm_set1_epi16(0x4001));
  store16(out, _mm_madd_epi16(pairs, _mm_set1_epi32(0x10000001)));
}

template <bool kPairs>
inline unsigned decodeChunk(const unsigned char* in, std::uint64_t notASCII, std::uint64_t starts,
                            wchar_t*& out) {
  return decodeRounds<kPairs>([in](unsigned at) { return load16(in + at); }, notASCII, starts, 48,
                              out);
}

// Shuffles that move the bytes of a vector by a count of bytes, filling with zeros: from
// kShift + 16 + n down by n (byte n first), from kShift + 16 - n up by n.
alignas(16) constexpr std::uint8_t kShift[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The bytes of a text in windows of 16 from any place, zeros past its end, without reading
// outside it: a window that would pass the end is the text's last 16 bytes moved down. A text
// shorter than 16 bytes is given as those 16 bytes, zeros before it.
class EndWindows {
 public:
  EndWindows(const unsigned char* from, const unsigned char* end)
      : EndWindows(from, end, load16(end - 16)) {}
  EndWindows(const unsigned char* from, const unsigned char* end, __m128i last)
      : from_(from), end_(end), last_(last) {}

  __m128i operator()(std::ptrdiff_t at) const {
    const std::ptrdiff_t left = end_ - (from_ + at);
    if (left >= 16) return load16(from_ + at);
    if (left <= 0) return _mm_setzero_si128();
    return _mm_shuffle_epi8(last_, load16(kShift + 32 - left));
  }

 private:
  const unsigned char* from_;
  const unsigned char* end_;
  __m128i last_;
};

// The 16 bytes before from, zeros before the text's start (which is at least 16 bytes long).
inline __m128i bytesBefore(const unsigned char* text, const unsigned char* from) {
  const std::ptrdiff_t behind = from - text;
  if (behind >= 16) return load16(from - 16);
  if (behind == 0) return _mm_setzero_si128();
  return _mm_shuffle_epi8(load16(text), load16(kShift + behind));
}

// The bytes of a text of 1 to 15 bytes as the last bytes of 16, zeros before them, read by
// loads that overlap within the text rather than past its end.
inline __m128i shortTextBytes(const unsigned char* in, std::size_t length) {
  std::uint64_t low;
  std::uint64_t high = 0;
  if (length >= 8) {
    std::memcpy(&low, in, 8);
    if (length > 8) {
      std::memcpy(&high, in + length - 8, 8);
      high >>= 8 * (16 - length);
    }
  } else if (length >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, in, 4);
    std::memcpy(&last, in + length - 4, 4);
    low = first | (static_cast<std::uint64_t>(last) << (8 * (length - 4)));
  } else {
    low = in[0] | (static_cast<std::uint64_t>(in[length / 2]) << (8 * (length / 2))) |
          (static_cast<std::uint64_t>(in[length - 1]) << (8 * (length - 1)));
  }
  const __m128i bytes = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  return _mm_shuffle_epi8(bytes, load16(kShift + length));
}

// The end of a text, up to 16 * kWindows bytes of it from in (more than 16 * (kWindows - 1)
// where the text ends within them): checked with the bytes before in and a zero after the end
// (which shows a character cut short), then converted by the chunk's rounds on windows that
// stop at the end. The zeros are ASCII, and the units of those a step takes past the end are
// dropped again.
template <int kWindows>
inline bool decodeEndChunk(const unsigned char* text, const unsigned char*& in,
                           const EndWindows& window, std::ptrdiff_t rest, wchar_t*& to) {
  // In a local, as in decode below.
  wchar_t* out = to;
  constexpr std::ptrdiff_t kBytes = std::ptrdiff_t{16} * kWindows;
  __m128i w[kWindows];
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < kWindows; ++i) {
    w[i] = window(std::ptrdiff_t{16} * i);
    any = _mm_or_si128(any, w[i]);
  }
  const __m128i before = bytesBefore(text, in);
  std::ptrdiff_t taken;
  if (_mm_movemask_epi8(any) == 0) {
    // ASCII alone needs only the check that what comes before does not end inside a character.
    if (!allZero(endsInside16(before))) return false;
    taken = rest < kBytes ? rest : kBytes;
    for (std::ptrdiff_t at = 0; at < taken; at += 16) widen16(w[at / 16], out + at);
    to = out + taken;
    in += taken;
    return true;
  }
  __m128i faults = faults16(w[0], before);
  for (int i = 1; i < kWindows; ++i) faults = _mm_or_si128(faults, faults16(w[i], w[i - 1]));
  // Where the text fills the windows, the zero after it is the next window's first byte.
  if (rest == kBytes) faults = _mm_or_si128(faults, endsInside16(w[kWindows - 1]));
  if (!allZero(faults)) return false;
  __m128i longLeads = _mm_setzero_si128();
  for (int i = 0; i < kWindows; ++i) {
    longLeads =
        _mm_or_si128(longLeads, _mm_subs_epu8(w[i], _mm_set1_epi8(static_cast<char>(0xDF))));
  }
  if (allZero(longLeads)) {
    // Characters of one or two bytes alone, as in the middle: the zeros past the end make units
    // that are dropped again (fewer than 16, in the end slack), and where the text goes on past
    // the windows a lead in their last byte begins the next chunk.
    __m128i prev = before;
    for (int i = 0; i < kWindows; ++i) {
      decodeTwoBytes16(w[i], prev, out);
      prev = w[i];
    }
    if (rest <= kBytes) {
      out -= kBytes - rest;
      taken = rest;
    } else {
      taken = in[kBytes - 1] >= 0xC0 ? kBytes - 1 : kBytes;
    }
    to = out;
    in += taken;
    return true;
  }
  std::uint64_t notASCII = 0;
  std::uint64_t starts = 0;
  __m128i four = _mm_setzero_si128();
  for (int i = 0; i < kWindows; ++i) {
    four = _mm_or_si128(four, _mm_subs_epu8(w[i], _mm_set1_epi8(static_cast<char>(0xEF))));
    notASCII |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(w[i])))
                << (16 * i);
    starts |= static_cast<std::uint64_t>(static_cast<unsigned>(
                  _mm_movemask_epi8(_mm_cmpgt_epi8(w[i], _mm_set1_epi8(-65)))))
              << (16 * i);
  }
  // The zeros past the end are characters of a byte each, counted as other than ASCII, so
  // that text without ASCII is taken by the rounds for such text.
  if (rest < 64) {
    notASCII |= ~std::uint64_t{0} << rest;
    starts |= ~std::uint64_t{0} << rest;
  }
  const unsigned last = static_cast<unsigned>(rest <= 48 ? rest - 1 : 48);
  taken = allZero(four) ? decodeRounds<false>(window, notASCII, starts, last, out)
                        : decodeRounds<true>(window, notASCII, starts, last, out);
  if (taken > rest) {
    out -= taken - rest;
    taken = rest;
  }
  to = out;
  in += taken;
  return true;
}

// The end of a text of at least 16 bytes, from in: chunks of up to 64 bytes, each reading only
// the windows that hold the text.
inline bool decodeEnd(const unsigned char* text, const unsigned char*& at, const unsigned char* end,
                      wchar_t*& to) {
  const unsigned char* in = at;
  wchar_t* out = to;
  while (in < end) {
    const EndWindows window(in, end);
    const std::ptrdiff_t rest = end - in;
    bool ok;
    if (rest > 48) {
      ok = decodeEndChunk<4>(text, in, window, rest, out);
    } else if (rest > 32) {
      ok = decodeEndChunk<3>(text, in, window, rest, out);
    } else if (rest > 16) {
      ok = decodeEndChunk<2>(text, in, window, rest, out);
    } else {
      ok = decodeEndChunk<1>(text, in, window, rest, out);
    }
    if (!ok) return false;
  }
  at = in;
  to = out;
  return true;
}

// A text shorter than 16 bytes: its bytes in one window, which no load passes.
inline bool decodeBelow16(const unsigned char* in, std::size_t length, wchar_t*& out) {
  const unsigned char* from = in;
  const EndWindows window(in, in + length, shortTextBytes(in, length));
  return decodeEndChunk<1>(in, from, window, static_cast<std::ptrdiff_t>(length), out);
}

// The middle of a text, 64 bytes at a time, up to blockEnd or, in the block that ends the text,
// to 64 bytes or fewer before its end, which the end chunks then take. Each window of 64 bytes
// is loaded once for its check and its classes; ASCII needs only the check that what comes
// before does not end inside a character, and is widened from the registers. Other text is
// checked with the 16 bytes before it, and converted by the chunk's rounds, which take
// characters that start within the window's first 49 bytes (and so lie within it): the next
// window begins where they end.
[[gnu::noinline]] bool decodeMiddle(const unsigned char* text, const unsigned char*& at,
                                    const unsigned char* blockEnd, const unsigned char* end,
                                    bool last, wchar_t*& to) {
  // The pointers are kept in locals: a vector store may alias anything, so the caller's would be
  // stored and loaded again at every step.
  const unsigned char* in = at;
  wchar_t* out = to;
  const unsigned char* const stop = last ? end - 64 : blockEnd;
  __m128i before = bytesBefore(text, in);
  __m128i asciiFaults = _mm_setzero_si128();
  while (in < stop) {
    Bytes64 bytes = load64(in);
    if (allASCII(bytes)) {
      // A run of ASCII windows: only the first needs the look at what comes before.
      asciiFaults = _mm_or_si128(asciiFaults, endsInside16(before));
      do {
        widen64(bytes, out);
        in += 64;
        out += 64;
        if (in >= stop) break;
        bytes = load64(in);
      } while (allASCII(bytes));
      before = load16(in - 16);
      continue;
    }
    if (!allZero(faults64(bytes, before))) return false;
    std::uint64_t notASCII, starts;
    const bool pairs = classify64(bytes, &notASCII, &starts);
    if (starts == kThreeByteStarts) {
      // Characters of three bytes alone, as in text of one such script: four from every 12
      // bytes at their known places, without a step that waits for the one before.
      for (std::ptrdiff_t i = 0; i < 5; ++i) decodeThreeBytes4(load16(in + 12 * i), out + 4 * i);
      in += 60;
      out += 20;
    } else if (!anyLongLead(bytes)) {
      // Characters of one or two bytes alone, as in text of Latin, Cyrillic, Greek or Arabic
      // letters: a unit for each character that ends in the window, each 16 bytes at once. A
      // lead in the last byte begins the next window.
      __m128i prev = before;
      for (int i = 0; i < 4; ++i) {
        const __m128i part = partOf(bytes, i);
        decodeTwoBytes16(part, prev, out);
        prev = part;
      }
      in += in[63] >= 0xC0 ? 63 : 64;
#if defined(__AVX2__)
    } else if (pairs && end - in >= 80) {
      // With characters beyond U+FFFF, as in text of emoji: steps of eight bytes that wait for
      // none before them. The rest of a character that runs past the window is checked here,
      // since the next window begins after it.
      const unsigned taken = decodeByPlaces(in, starts, foursOf64(bytes, notASCII), out);
      if (taken > 64 && !allZero(faults16(load16(in + 64), load16(in + 48)))) return false;
      in += taken;
#endif
    } else {
      in += pairs ? decodeChunk<true>(in, notASCII, starts, out)
                  : decodeChunk<false>(in, notASCII, starts, out);
    }
    before = load16(in - 16);
  }
  if (!allZero(asciiFaults)) return false;
  at = in;
  to = out;
  return true;
}

bool decode(const unsigned char* text, const unsigned char*& at, const unsigned char* blockEnd,
            const unsigned char* end, wchar_t*& to) {
  if (end - text < 16) {
    if (at == end) return true;
    if (!decodeBelow16(at, static_cast<std::size_t>(end - at), to)) return false;
    at = end;
    return true;
  }
  // A block that ends less than 80 bytes before the text goes on to its end.
  const bool last = end - blockEnd < 80;
  if ((!last || end - at >= 80) && !decodeMiddle(text, at, blockEnd, end, last, to)) return false;
  return !last || decodeEnd(text, at, end, to);
}

#if !defined(__AVX2__)
// A short text into a buffer, and then into the string (the AVX2 path has its own,
// codec/short_avx2.h).
bool decodeShort(const unsigned char* in, std::size_t length, std::wstring& out) {
  wchar_t buffer[kShortDecodeRoom];
  wchar_t* to = buffer;
  if (length >= 16) {
    const unsigned char* at = in;
    if (length >= 80 && !decodeMiddle(in, at, in + length, in + length, true, to)) return false;
    if (!decodeEnd(in, at, in + length, to)) return false;
  } else if (length > 0 && !decodeBelow16(in, length, to)) {
    return false;
  }
  const std::size_t units = static_cast<std::size_t>(to - buffer);
  std::memcpy(sizeFor(out, units), buffer, units * sizeof(wchar_t));
  return true;
}
#endif

// ---- Encoding -----------------------------------------------------------------------------

// The units of a text from a place in it, four at a time (four(at)), and the unit before a
// place (0 at the start of the text). DirectUnits reads them where they
// are; EndUnits stops at the end, with spaces past it, which the steps take as plain ASCII of
// one byte each, so that they need not stop short of the end.
class DirectUnits {
 public:
  DirectUnits(const wchar_t* text, const wchar_t* from) : text_(text), from_(from) {}

  __m128i four(std::ptrdiff_t at) const { return load16(from_ + at); }
  std::uint32_t before(std::ptrdiff_t at) const {
    return from_ + at > text_ ? static_cast<std::uint32_t>(from_[at - 1]) : 0;
  }

 private:
  const wchar_t* text_;
  const wchar_t* from_;
};

class EndUnits {
 public:
  EndUnits(const wchar_t* text, const wchar_t* from, const wchar_t* end)
      : text_(text), from_(from), end_(end) {}

  [[gnu::always_inline]] __m128i four(std::ptrdiff_t at) const {
    const std::ptrdiff_t left = (end_ - from_) - at;
    const __m128i spaces = _mm_set1_epi32(' ');
#if defined(__AVX2__)
    // Without a branch on where the end lies, which changes from text to text; the lanes past
    // the end are not read.
    const int lanes = left <= 0 ? 0 : left >= 4 ? 4 : static_cast<int>(left);
    const __m128i keep = _mm_cmpgt_epi32(_mm_set1_epi32(lanes), _mm_setr_epi32(0, 1, 2, 3));
    const int* const p = reinterpret_cast<const int*>(left > 0 ? from_ + at : end_);
    return _mm_blendv_epi8(spaces, _mm_maskload_epi32(p, keep), keep);
#else
    if (left >= 4) return load16(from_ + at);
    const __m128i keep = _mm_cmpgt_epi32(_mm_set1_epi32(left > 0 ? static_cast<int>(left) : 0),
                                         _mm_setr_epi32(0, 1, 2, 3));
    if (left <= 0) return spaces;
    if (end_ - text_ < 4) {
      const wchar_t* const p = from_ + at;
      return _mm_setr_epi32(p[0], left > 1 ? p[1] : ' ', left > 2 ? p[2] : ' ', ' ');
    }
    // The text's last four units moved down to the place.
    const __m128i moved = _mm_shuffle_epi8(load16(end_ - 4), load16(kShift + 32 - 4 * left));
    return _mm_or_si128(_mm_and_si128(keep, moved), _mm_andnot_si128(keep, spaces));
#endif
  }
  std::uint32_t before(std::ptrdiff_t at) const {
    const wchar_t* const p = from_ + at;
    if (p <= text_) return 0;
    return p <= end_ ? static_cast<std::uint32_t>(p[-1]) : ' ';
  }

 private:
  const wchar_t* text_;
  const wchar_t* from_;
  const wchar_t* end_;
};

// The 16 units from at as bytes; a unit above 0x7F gives a byte of 0x80 or above, a negative
// one 0.
template <typename Units>
[[gnu::always_inline]] inline __m128i packUnits(const Units& units, std::ptrdiff_t at) {
  const __m128i a = units.four(at);
  const __m128i b = units.four(at + 4);
  const __m128i c = units.four(at + 8);
  const __m128i d = units.four(at + 12);
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Which of 16 packed units are plain ASCII, 1 to 0x7F: the only bytes above 0 as signed bytes.
inline unsigned plainASCII16(__m128i packed) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(packed, _mm_setzero_si128())));
}

// Encodes eight units below 0x800 in 16-bit lanes; out needs 16 bytes of room.
inline void encodeTwoBytes8(__m128i units, char*& out) {
  const __m128i oneByte = _mm_cmplt_epi16(units, _mm_set1_epi16(0x80));
  // First byte 110 and the top five bits, second byte 10 and the low six, first lowest.
  const __m128i two =
      _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(units, _mm_set1_epi16(0x3F)), 8),
                                _mm_srli_epi16(units, 6)),
                   _mm_set1_epi16(static_cast<short>(0x80C0)));
  const __m128i bytes = _mm_or_si128(_mm_and_si128(oneByte, units), _mm_andnot_si128(oneByte, two));
  // The lane mask folded into eight bits, in the tables' order.
  const unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(oneByte)) & 0x5555;
  const unsigned index = (lanes | (lanes >> 7)) & 0xFF;
  store16(out, _mm_shuffle_epi8(bytes, load16(kEncodeTables.oneOrTwo[index])));
  out += kEncodeTables.oneOrTwoTotal[index];
}

// Encodes the 16 units a to d, all below 0x800; out needs 32 bytes of room.
inline void encodeTwoBytes16(__m128i a, __m128i b, __m128i c, __m128i d, char*& out) {
#if defined(__AVX2__)
  // The same as encodeTwoBytes8 on both halves at once.
  const __m256i units = _mm256_set_m128i(_mm_packs_epi32(c, d), _mm_packs_epi32(a, b));
  const __m256i oneByte = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), units);
  const __m256i two = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(units, _mm256_set1_epi16(0x3F)), 8),
                      _mm256_srli_epi16(units, 6)),
      _mm256_set1_epi16(static_cast<short>(0x80C0)));
  const __m256i bytes = _mm256_blendv_epi8(two, units, oneByte);
  const unsigned lanes = static_cast<unsigned>(_mm256_movemask_epi8(oneByte)) & 0x55555555u;
  const unsigned index = (lanes | (lanes >> 7)) & 0x00FF00FFu;
  const unsigned low = index & 0xFF;
  const unsigned high = index >> 16;
  const __m256i packed = _mm256_shuffle_epi8(
      bytes, _mm256_inserti128_si256(_mm256_castsi128_si256(load16(kEncodeTables.oneOrTwo[low])),
                                     load16(kEncodeTables.oneOrTwo[high]), 1));
  store16(out, _mm256_castsi256_si128(packed));
  out += kEncodeTables.oneOrTwoTotal[low];
  store16(out, _mm256_extracti128_si256(packed, 1));
  out += kEncodeTables.oneOrTwoTotal[high];
#else
  encodeTwoBytes8(_mm_packs_epi32(a, b), out);
  encodeTwoBytes8(_mm_packs_epi32(c, d), out);
#endif
}

// Whether any of the 16 units a to d is a surrogate.
inline bool surrogates(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i bits = _mm_set1_epi32(0xF800);
  const __m128i surrogate = _mm_set1_epi32(0xD800);
  const __m128i any =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(a, bits), surrogate),
                                _mm_cmpeq_epi32(_mm_and_si128(b, bits), surrogate)),
                   _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(c, bits), surrogate),
                                _mm_cmpeq_epi32(_mm_and_si128(d, bits), surrogate)));
  return !allZero(any);
}

// Whether the 16 units a to d all make three bytes: 0x800 and above (the caller knows them to
// be of the Basic Multilingual Plane outside the surrogates).
inline bool allThreeBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i least = _mm_set1_epi32(0x7FF);
  const __m128i all =
      _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(a, least), _mm_cmpgt_epi32(b, least)),
                    _mm_and_si128(_mm_cmpgt_epi32(c, least), _mm_cmpgt_epi32(d, least)));
  return _mm_movemask_epi8(all) == 0xFFFF;
}

// Encodes four units of three bytes each: the same bytes in every lane, first byte lowest,
// packed by one shuffle. out needs 16 bytes of room.
inline void encodeThreeBytes4(__m128i units, char*& out) {
  const __m128i bytes =
      _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 12),
                                _mm_and_si128(_mm_slli_epi32(units, 2), _mm_set1_epi32(0x3F00))),
                   _mm_or_si128(_mm_and_si128(_mm_slli_epi32(units, 16), _mm_set1_epi32(0x3F0000)),
                                _mm_set1_epi32(0x8080E0)));
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  store16(out, _mm_shuffle_epi8(bytes, pack));
  out += 12;
}

// Encodes the eight units a and b of three bytes each; out needs 32 bytes of room.
inline void encodeThreeBytesOf(__m128i a, __m128i b, char*& out) {
#if defined(__AVX2__)
  // The same as encodeThreeBytes4 on both halves at once.
  const __m256i units = _mm256_set_m128i(b, a);
  const __m256i bytes = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi32(units, 12),
                      _mm256_and_si256(_mm256_slli_epi32(units, 2), _mm256_set1_epi32(0x3F00))),
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(units, 16), _mm256_set1_epi32(0x3F0000)),
                      _mm256_set1_epi32(0x8080E0)));
  const __m256i packed = _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                              6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  store16(out, _mm256_castsi256_si128(packed));
  store16(out + 12, _mm256_extracti128_si256(packed, 1));
  out += 24;
#else
  encodeThreeBytes4(a, out);
  encodeThreeBytes4(b, out);
#endif
}

// Lanes of 32-bit units with the compilers' vector operators (comparisons give -1 where they
// hold), so that the group steps are written once for four units and for eight.
using Lanes4 = std::int32_t __attribute__((vector_size(16)));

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
inline void encodePlane4(Lanes4 units, char*& out) {
  Lanes4 multi, three;
  const Lanes4 bytes = planeBytes(units, &multi, &three);
  const unsigned masks = laneBits(multi) | (laneBits(three) << 4);
  store16(out,
          _mm_shuffle_epi8(reinterpret_cast<__m128i>(bytes), load16(kEncodeTables.shuffle[masks])));
  out += kEncodeTables.total[masks];
}

// Encodes four units that may hold surrogate pairs (see pairBytes); next holds the units one
// place on, and the low surrogate in the first lane is a pair's when before (the unit before
// the first, 0 at the start of the text) is its high one. Answers false, writing nothing, for
// malformed units (or a NUL where the text ends at one), which the caller then finds one at a
// time. out needs 16 bytes.
template <bool kToNul>
inline bool encodeWithPairs4(Lanes4 units, Lanes4 next, std::uint32_t before, char*& out) {
  const Lanes4 prev = reinterpret_cast<Lanes4>(_mm_alignr_epi8(
      reinterpret_cast<__m128i>(units), _mm_set1_epi32(static_cast<int>(before)), 12));
  Lanes4 bytes, lengths;
  if (!pairBytes<kToNul>(units, next, prev, &bytes, &lengths)) return false;
  const unsigned pattern = lengthDigits(lengths);
  store16(out, _mm_shuffle_epi8(reinterpret_cast<__m128i>(bytes),
                                load16(kEncodeTables.withPairs[pattern])));
  out += kEncodeTables.withPairsTotal[pattern];
  return true;
}

#if defined(__AVX2__)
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

// The same as encodePlane4 for the eight units of a and b; out needs 32 bytes of room.
inline void encodePlaneOf(__m128i a, __m128i b, char*& out) {
  Lanes8 multi, three;
  const Lanes8 bytes = planeBytes(reinterpret_cast<Lanes8>(_mm256_set_m128i(b, a)), &multi, &three);
  const unsigned multiBits = laneBits(multi);
  const unsigned threeBits = laneBits(three);
  storeHalves(bytes, kEncodeTables.shuffle, kEncodeTables.total,
              (multiBits & 0xF) | ((threeBits & 0xF) << 4), (multiBits >> 4) | (threeBits & 0xF0),
              out);
}

// Stores the bytes of eight lanes of 0 to 4 bytes each, of the given lengths.
inline void storeWithPairs(Lanes8 bytes, Lanes8 lengths, char*& out) {
  // The lengths as digits of base 5, one number for each half.
  __m256i digits =
      _mm256_madd_epi16(reinterpret_cast<__m256i>(lengths),
                        _mm256_setr_epi16(1, 0, 5, 0, 25, 0, 125, 0, 1, 0, 5, 0, 25, 0, 125, 0));
  digits = _mm256_add_epi32(digits, _mm256_srli_si256(digits, 8));
  digits = _mm256_add_epi32(digits, _mm256_srli_si256(digits, 4));
  storeHalves(bytes, kEncodeTables.withPairs, kEncodeTables.withPairsTotal,
              static_cast<unsigned>(_mm256_cvtsi256_si32(digits)),
              static_cast<unsigned>(_mm256_extract_epi32(digits, 4)), out);
}

inline Lanes8 lanesOf(__m128i low, __m128i high) {
  return reinterpret_cast<Lanes8>(_mm256_set_m128i(high, low));
}

// Encodes the 16 units a to d as encodeWithPairs does; e holds the four after them, before the
// unit before a. Answers the units taken: 16, or 0 or 8 for malformed units in the next eight,
// of which nothing is written.
template <bool kToNul>
inline std::ptrdiff_t encodePairsOf16(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e,
                                      std::uint32_t before, char*& out) {
  const __m128i first = _mm_set1_epi32(static_cast<int>(before));
  const Lanes8 units[2] = {lanesOf(a, b), lanesOf(c, d)};
  const Lanes8 next[2] = {lanesOf(_mm_alignr_epi8(b, a, 4), _mm_alignr_epi8(c, b, 4)),
                          lanesOf(_mm_alignr_epi8(d, c, 4), _mm_alignr_epi8(e, d, 4))};
  const Lanes8 prev[2] = {lanesOf(_mm_alignr_epi8(a, first, 12), _mm_alignr_epi8(b, a, 12)),
                          lanesOf(_mm_alignr_epi8(c, b, 12), _mm_alignr_epi8(d, c, 12))};
  for (std::ptrdiff_t half = 0; half < 2; ++half) {
    Lanes8 bytes, lengths;
    if (!pairBytes<kToNul>(units[half], next[half], prev[half], &bytes, &lengths)) {
      return 8 * half;
    }
    storeWithPairs(bytes, lengths, out);
  }
  return 16;
}
#else
inline void encodePlaneOf(__m128i a, __m128i b, char*& out) {
  encodePlane4(reinterpret_cast<Lanes4>(a), out);
  encodePlane4(reinterpret_cast<Lanes4>(b), out);
}

template <bool kToNul>
inline std::ptrdiff_t encodePairsOf16(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e,
                                      std::uint32_t before, char*& out) {
  const __m128i units[5] = {a, b, c, d, e};
  for (std::ptrdiff_t i = 0; i < 4; ++i) {
    if (!encodeWithPairs4<kToNul>(
            reinterpret_cast<Lanes4>(units[i]),
            reinterpret_cast<Lanes4>(_mm_alignr_epi8(units[i + 1], units[i], 4)), before, out)) {
      return 4 * i;
    }
    before = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(units[i], 12)));
  }
  return 16;
}

#endif

// A block that ends less than kEndReach units before the text goes on to its end; the middle
// of the text stops that far before its end, which the rounds of the end take.
constexpr std::ptrdiff_t kEndReach = 80;

// What a round took: ASCII, other characters, or units that are malformed or the NUL that ends
// the text, which it left.
enum class Round { kASCII, kOther, kFault };

// One round of 16 units at at, by what they hold: ASCII, characters of up to two bytes, of the
// Basic Multilingual Plane, or any (surrogate pairs and code points above U+FFFF among them).
// At a fault, at is where the units that were not taken begin.
template <bool kToNul, typename Units>
[[gnu::always_inline]] inline Round encodeRound(const Units& units, std::ptrdiff_t& at,
                                                char*& out) {
  const __m128i a = units.four(at);
  const __m128i b = units.four(at + 4);
  const __m128i c = units.four(at + 8);
  const __m128i d = units.four(at + 12);
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  if (plainASCII16(packed) == 0xFFFF) {
    store16(out, packed);
    at += 16;
    out += 16;
    return Round::kASCII;
  }
  // Only a NUL packs to 0, and a unit above U+FFFF or a negative one sets a bit above 0xFFFF.
  const bool nul = kToNul && _mm_movemask_epi8(_mm_cmpeq_epi8(packed, _mm_setzero_si128())) != 0;
  const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  if (!nul && allZero(_mm_and_si128(any, _mm_set1_epi32(~0x7FF)))) {
    encodeTwoBytes16(a, b, c, d, out);
    at += 16;
    return Round::kOther;
  }
  if (!nul && allZero(_mm_and_si128(any, _mm_set1_epi32(~0xFFFF))) && !surrogates(a, b, c, d)) {
    if (allThreeBytes(a, b, c, d)) {
      // As in text of one script of three-byte characters.
      encodeThreeBytesOf(a, b, out);
      encodeThreeBytesOf(c, d, out);
    } else {
      encodePlaneOf(a, b, out);
      encodePlaneOf(c, d, out);
    }
    at += 16;
    return Round::kOther;
  }
  const std::ptrdiff_t taken =
      encodePairsOf16<kToNul>(a, b, c, d, units.four(at + 16), units.before(at), out);
  at += taken;
  return taken == 16 ? Round::kOther : Round::kFault;
}

// The middle of a text by the rounds of 16 units, up to blockEnd or, in the block that ends
// the text, to less than kEndReach units before its end.
template <bool kToNul>
[[gnu::noinline, gnu::aligned(64)]] Encoded encodeMiddle(const wchar_t* text, const wchar_t*& at,
                                                         const wchar_t* blockEnd,
                                                         const wchar_t* end, char*& to) {
  const wchar_t* in = at;
  char* out = to;
  const DirectUnits units(text, in);
  std::ptrdiff_t reached = 0;
  const std::ptrdiff_t stop = blockEnd - in;
  const std::ptrdiff_t reach = (end - in) - kEndReach;
  Encoded result = Encoded::kBlockDone;
  int asciiRounds = 0;
  while (reached < stop && reached <= reach) {
    // After two rounds of ASCII, a run of it is taken 64 units at a time.
    if (asciiRounds >= 2 && reached + 64 <= reach) {
      const DirectUnits ahead(text, in + reached);
      const __m128i packed[4] = {packUnits(ahead, 0), packUnits(ahead, 16), packUnits(ahead, 32),
                                 packUnits(ahead, 48)};
      if ((plainASCII16(packed[0]) & plainASCII16(packed[1]) & plainASCII16(packed[2]) &
           plainASCII16(packed[3])) == 0xFFFF) {
        for (std::ptrdiff_t i = 0; i < 4; ++i) store16(out + 16 * i, packed[i]);
        reached += 64;
        out += 64;
        continue;
      }
      asciiRounds = 0;
    }
    const Round round = encodeRound<kToNul>(units, reached, out);
    asciiRounds = round == Round::kASCII ? asciiRounds + 1 : 0;
    if (round == Round::kFault) {
      in += reached;
      result = encodeOneByOne<kToNul>(text, in, in + 16 < blockEnd ? in + 16 : blockEnd, end, out);
      if (result != Encoded::kBlockDone) {
        at = in;
        to = out;
        return result;
      }
      at = in;
      to = out;
      return encodeMiddle<kToNul>(text, at, blockEnd, end, to);
    }
  }
  at = in + reached;
  to = out;
  return result;
}

// The end of a text, fewer than kEndReach units, round by round: where a round's units lie
// within the text they are read where they are, and the last rounds read them with spaces past
// the end, which the steps take as ASCII of one byte each and which are dropped again.
template <bool kToNul>
inline Encoded encodeEnd(const wchar_t* text, const wchar_t*& in, const wchar_t* end, char*& to) {
  // In a local, as in encodeMiddle.
  char* out = to;
  const std::ptrdiff_t rest = end - in;
  // What a round reads: 16 units and the four after them.
  constexpr std::ptrdiff_t kRoundReach = 20;
  std::ptrdiff_t at = 0;
  bool ok = true;
  const DirectUnits within(text, in);
  while (ok && rest - at >= kRoundReach) ok = encodeRound<kToNul>(within, at, out) != Round::kFault;
  const EndUnits atTheEnd(text, in, end);
  while (ok && at < rest) ok = encodeRound<kToNul>(atTheEnd, at, out) != Round::kFault;
  if (!ok) {
    // A fault among the group's units, or the NUL that ends the text: found one character at a
    // time.
    in += at;
    const Encoded result = encodeOneByOne<kToNul>(text, in, end, end, out);
    to = out;
    return result;
  }
  in = end;
  to = out - (at - rest);
  return Encoded::kBlockDone;
}

template <bool kToNul>
Encoded encode(const wchar_t* text, const wchar_t*& at, const wchar_t* blockEnd, const wchar_t* end,
               char*& to) {
  // A block that ends less than kEndReach units before the text goes on to its end.
  const bool last = end - blockEnd < kEndReach;
  if (!last || end - at >= kEndReach) {
    const Encoded result = encodeMiddle<kToNul>(text, at, blockEnd, end, to);
    if (result != Encoded::kBlockDone) return result;
    // A group may have ended between the two units of a pair: its low surrogate is done.
    if (!last) return encodeOneByOne<kToNul>(text, at, blockEnd, end, to);
  }
  return at == end ? Encoded::kBlockDone : encodeEnd<kToNul>(text, at, end, to);
}

template <bool kToNul>
Encoded encodeShort(const wchar_t* in, std::size_t length, std::string& out, const wchar_t** at) {
  char buffer[kShortEncodeRoom];
  const wchar_t* from = in;
  char* to = buffer;
  const Encoded result =
      length > 0 ? encodeEnd<kToNul>(in, from, in + length, to) : Encoded::kBlockDone;
  *at = from;
  if (result == Encoded::kMalformed) return result;
  const std::size_t bytes = static_cast<std::size_t>(to - buffer);
  std::memcpy(sizeFor(out, bytes), buffer, bytes);
  return result;
}

}  // namespace
}  // namespace srmcodec
