// The codec's kernels built with AVX-512 (F, CD, BW, VL, VBMI, VBMI2) and BMI2.
//
// Decoding takes UTF-8 64 bytes per step, each window loaded once. It is checked by the
// classes of each byte and the one before it (codec/utf8check.h), as on the other paths; ASCII
// is then widened from the register, and other text converted 16 characters at a time: the
// places where the window's characters start are packed together (a byte compress), each
// character's bytes gathered into a 32-bit lane by one permute over the window and the one after
// it, and each lane made a code point by the class of its lead byte. Characters beyond U+FFFF
// are spread into surrogate pairs by a compress. Every window takes the characters that start
// in it, so that a step advances by 64 bytes whatever the text holds, and waits for no other.
//
// Encoding takes 64 units per step where they are ASCII, 32 where they are below U+0800 (built
// in 16-bit lanes), and else 16: each unit's bytes are built in its lane, the first lowest, a
// surrogate pair's in the lane of its high surrogate, and packed by one byte compress with the
// mask of the bytes that each lane makes.
//
// The end of a text, and a text shorter than kShortText, are read by loads masked at the end,
// which read nothing past it.
//
// Nothing here may have external linkage but the table, nor call a library template that could
// be shared with a copy built for another processor.
// GCC 12 takes the placeholder operand inside its own AVX-512 intrinsics for an uninitialized
// variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/kernels.h"
#include "codec/scalar.h"
#include "codec/utf8check.h"

namespace srmcodec {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide characters of 32 bits are assumed");

inline __m512i load64(const void* p) { return _mm512_loadu_si512(p); }
inline void store64(void* p, __m512i v) { _mm512_storeu_si512(p, v); }

// A 16-byte table in each of the four 128-bit lanes, loaded as one vector.
struct EveryLane {
  alignas(64) std::uint8_t bytes[64];
};

constexpr EveryLane everyLaneOf(const std::uint8_t (&table)[16]) {
  EveryLane lanes{};
  for (int i = 0; i < 64; ++i) lanes.bytes[i] = table[i % 16];
  return lanes;
}

inline __m512i everyLane(const EveryLane& table) { return _mm512_load_si512(table.bytes); }

constexpr EveryLane kFirstHigh = everyLaneOf(kFirstHighClasses);
constexpr EveryLane kFirstLow = everyLaneOf(kFirstLowClasses);
constexpr EveryLane kSecondHigh = everyLaneOf(kSecondHighClasses);
constexpr EveryLane kBits = everyLaneOf(kBitsOfLead);
constexpr EveryLane kShift = everyLaneOf(kShiftOfLead);
struct AddendOfLead {
  alignas(64) std::int32_t of[16];
};
constexpr AddendOfLead kAddend = {{0, 0, 0, 0, 0, 0, 0, 0, kLowSurrogateAddend, kLowSurrogateAddend,
                                   kLowSurrogateAddend, kLowSurrogateAddend, 0, 0, 0,
                                   kHighSurrogateAddend}};

// The first n of 64 byte lanes, or of 16 dword lanes (all of them for n at or past the count,
// none for n at or below 0).
inline __mmask64 firstBytes(std::ptrdiff_t n) {
  return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n > 0 ? n : 0));
}
inline __mmask16 firstUnits(std::ptrdiff_t n) {
  return static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(n > 0 ? n : 0)));
}

inline bool anyByte(__m512i v) { return _mm512_test_epi8_mask(v, v) != 0; }

// ---- Checking UTF-8 ------------------------------------------------------------------------

// The faults of the 64 bytes cur, given the 64 before them; zero when there are none.
inline __m512i faults(__m512i cur, __m512i prev) {
  // Each 128-bit lane of cur with the one before it: the previous bytes by byte alignment.
  const __m512i before = _mm512_alignr_epi32(cur, prev, 12);
  const __m512i prev1 = _mm512_alignr_epi8(cur, before, 15);
  const __m512i prev2 = _mm512_alignr_epi8(cur, before, 14);
  const __m512i prev3 = _mm512_alignr_epi8(cur, before, 13);
  // A byte permute reads the low six bits of each index: the tables repeat in every lane, so
  // that the nibble needs no mask.
  const __m512i firstHigh =
      _mm512_permutexvar_epi8(_mm512_srli_epi16(prev1, 4), everyLane(kFirstHigh));
  const __m512i firstLow = _mm512_permutexvar_epi8(prev1, everyLane(kFirstLow));
  const __m512i secondHigh =
      _mm512_permutexvar_epi8(_mm512_srli_epi16(cur, 4), everyLane(kSecondHigh));
  // 0x80 and above where the byte two before is E0 or above or the one three before F0 or above.
  const __m512i third = _mm512_max_epu8(_mm512_subs_epu8(prev2, _mm512_set1_epi8(0xE0 - 0x80)),
                                        _mm512_subs_epu8(prev3, _mm512_set1_epi8(0xF0 - 0x80)));
  // (firstHigh & firstLow & secondHigh) ^ (third & 0x80).
  const __m512i pairs = _mm512_ternarylogic_epi32(firstHigh, firstLow, secondHigh, 0x80);
  return _mm512_ternarylogic_epi32(pairs, third, _mm512_set1_epi8(static_cast<char>(0x80)), 0x78);
}

// Non-zero when the 64 bytes end inside a character.
inline __m512i endsInside(__m512i v) {
  const __m512i whole = _mm512_inserti32x4(
      _mm512_set1_epi8(-1), _mm_load_si128(reinterpret_cast<const __m128i*>(kLastOfWhole)), 3);
  return _mm512_subs_epu8(v, whole);
}

// The 64 bytes before in, zeros before the start of the text.
inline __m512i bytesBefore(const unsigned char* text, const unsigned char* in) {
  const std::ptrdiff_t behind = in - text;
  if (behind >= 64) return load64(in - 64);
  return _mm512_maskz_loadu_epi8(~firstBytes(64 - behind), in - 64);
}

// ---- Decoding -----------------------------------------------------------------------------

// Stores the 64 bytes as 64 units.
inline void widen(__m512i bytes, wchar_t* out) {
  store64(out, _mm512_cvtepu8_epi32(_mm512_castsi512_si128(bytes)));
  store64(out + 16, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 1)));
  store64(out + 32, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 2)));
  store64(out + 48, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 3)));
}

// The same for the first n of them (1 to 64), storing nothing past them.
inline void widenFirst(__m512i bytes, std::ptrdiff_t n, wchar_t* out) {
  _mm512_mask_storeu_epi32(out, firstUnits(n), _mm512_cvtepu8_epi32(_mm512_castsi512_si128(bytes)));
  if (n <= 16) return;
  _mm512_mask_storeu_epi32(out + 16, firstUnits(n - 16),
                           _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 1)));
  if (n <= 32) return;
  _mm512_mask_storeu_epi32(out + 32, firstUnits(n - 32),
                           _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 2)));
  if (n <= 48) return;
  _mm512_mask_storeu_epi32(out + 48, firstUnits(n - 48),
                           _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 3)));
}

// Each lane holds the bytes a unit is made from, the first lowest (and whatever follows
// them): the UTF-16 units, by the class of the first byte (kShiftOfLead). With kPairs the
// lanes may make surrogates.
template <bool kPairs>
inline __m512i unitsOf(__m512i bytes) {
  // The nibble in the lane's first byte, 0x80 (a shuffle's zero) in the others.
  const __m512i nibble = _mm512_ternarylogic_epi32(
      _mm512_srli_epi32(bytes, 4), _mm512_set1_epi32(0x0F), _mm512_set1_epi32(0x80808000), 0xEA);
  const __m512i shift = _mm512_shuffle_epi8(everyLane(kShift), nibble);
  const __m512i leadBits = _mm512_shuffle_epi8(everyLane(kBits), nibble);
  // bytes & (leadBits | 0x3F3F3F00): the continuation bytes keep six bits.
  const __m512i payload =
      _mm512_ternarylogic_epi32(bytes, leadBits, _mm512_set1_epi32(0x3F3F3F00), 0xE0);
  // Byte 0 * 64 + byte 1, byte 2 * 64 + byte 3; then the first * 4096 + the second.
  const __m512i pairs = _mm512_maddubs_epi16(payload, _mm512_set1_epi16(0x0140));
  __m512i joined = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
  if (kPairs) {
    joined =
        _mm512_add_epi32(joined, _mm512_permutexvar_epi32(nibble, _mm512_load_si512(kAddend.of)));
  }
  return _mm512_srlv_epi32(joined, shift);
}

// The bytes 0 to 63 in order.
inline __m512i byteIndexes() {
  return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                         44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                         25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                         5, 4, 3, 2, 1, 0);
}

// For each group of 16 of a window's 64 places, the place that each byte of its lanes takes:
// lane i of group g takes place 16 * g + i in each of its bytes.
struct Spread {
  alignas(64) std::uint8_t of[4][64];
};

constexpr Spread makeSpread() {
  Spread spread{};
  for (int group = 0; group < 4; ++group) {
    for (int i = 0; i < 64; ++i)
      spread.of[group][i] = static_cast<std::uint8_t>(16 * group + i / 4);
  }
  return spread;
}

constexpr Spread kSpread = makeSpread();

// The byte index of each character's bytes in 16 lanes, the characters of the group from
// first (a multiple of 16 below 64) in places (the packed places where they start).
inline __m512i placesOf(__m512i places, unsigned first) {
  const __m512i spread = _mm512_load_si512(kSpread.of[first / 16]);
  // Then 0 to 3 added, for the four bytes from the start.
  return _mm512_add_epi8(_mm512_permutexvar_epi8(spread, places), _mm512_set1_epi32(0x03020100));
}

// Converts the characters that start in the checked window cur at the bytes of starts, next
// holding the bytes after the window, into which the last may run; fours are the leads of four
// bytes. Each character makes a unit at its lead and, beyond U+FFFF, its low surrogate at its
// third byte, so that the units lie in the order of the places that make them: one byte
// compress gathers the places, and each lane takes its bytes from its place and makes its unit
// by the class of the first (unitsOf). Answers where the units end. Without kPairs the caller
// knows there are no fours; without kExact, 64 units past the start may be overwritten. The
// groups are run at least to least units, whatever the text holds, where the number of groups
// would change from window to window.
template <bool kPairs, bool kExact>
inline wchar_t* convertWindow(__m512i cur, __m512i next, __mmask64 starts, __mmask64 fours,
                              unsigned least, wchar_t* out) {
  // In mask registers: a trip through general registers would lengthen the way to the compress.
  const __mmask64 made = kPairs ? _kor_mask64(starts, _kshiftli_mask64(fours, 2)) : starts;
  const __m512i places = _mm512_maskz_compress_epi8(made, byteIndexes());
  const unsigned count = static_cast<unsigned>(__builtin_popcountll(made));
  const unsigned groups = count > least ? count : least;
  for (unsigned first = 0; first < groups; first += 16) {
    const __m512i units =
        unitsOf<kPairs>(_mm512_permutex2var_epi8(cur, placesOf(places, first), next));
    if (kExact) {
      _mm512_mask_storeu_epi32(out + first, firstUnits(static_cast<std::ptrdiff_t>(count) - first),
                               units);
    } else {
      store64(out + first, units);
    }
  }
  if (kPairs && (fours >> 62) != 0) {
    // A lead in one of the last two bytes has its third byte past them: its low surrogate,
    // the window's last unit, made from the bytes after the window.
    const std::uint32_t after =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(next)));
    const std::uint32_t third = (fours >> 63) != 0 ? after >> 8 : after;
    out[count] = static_cast<wchar_t>(0xDC00 | ((third & 0x0F) << 6) | ((third >> 8) & 0x3F));
    return out + count + 1;
  }
  return out + count;
}

// The bytes that start a character: all but the continuation bytes 80..BF (-128..-65).
inline __mmask64 startsOf(__m512i bytes) {
  return _mm512_cmpgt_epi8_mask(bytes, _mm512_set1_epi8(-65));
}

// The leads of four bytes among starts: F0 and above.
inline __mmask64 foursOf(__m512i bytes, __mmask64 starts) {
  return _mm512_mask_cmpge_epu8_mask(starts, bytes, _mm512_set1_epi8(static_cast<char>(0xF0)));
}

// The end of a text, rest bytes (0 to 128) from in: read by loads masked at the end and
// checked, with the 64 bytes before it and a zero after it (which shows a character cut
// short), and then converted.
class EndBytes {
 public:
  EndBytes(const unsigned char* in, std::ptrdiff_t rest)
      : cur_(_mm512_maskz_loadu_epi8(firstBytes(rest), in)),
        next_(_mm512_maskz_loadu_epi8(firstBytes(rest - 64), in + 64)),
        rest_(rest),
        ascii_(_mm512_movepi8_mask(_mm512_or_si512(cur_, next_)) == 0) {}

  // Whether the text is valid UTF-8 after prev; then the units it makes.
  bool check(__m512i prev) {
    if (ascii_) return !anyByte(endsInside(prev));
    __m512i fault = faults(cur_, prev);
    if (rest_ > 64) {
      fault = _mm512_or_si512(fault, faults(next_, cur_));
      if (rest_ == 128) fault = _mm512_or_si512(fault, endsInside(next_));
    } else if (rest_ == 64) {
      fault = _mm512_or_si512(fault, endsInside(cur_));
    }
    if (anyByte(fault)) return false;
    curStarts_ = startsOf(cur_) & firstBytes(rest_);
    nextStarts_ = startsOf(next_) & firstBytes(rest_ - 64);
    curFours_ = foursOf(cur_, curStarts_);
    nextFours_ = foursOf(next_, nextStarts_);
    units_ = static_cast<std::size_t>(__builtin_popcountll(curStarts_)) +
             static_cast<std::size_t>(__builtin_popcountll(nextStarts_)) +
             static_cast<std::size_t>(__builtin_popcountll(curFours_)) +
             static_cast<std::size_t>(__builtin_popcountll(nextFours_));
    return true;
  }

  std::size_t units() const { return ascii_ ? static_cast<std::size_t>(rest_) : units_; }

  // Stores the units of the checked text at out, nothing past them.
  void convert(wchar_t* out) const {
    if (ascii_) {
      if (rest_ > 64) {
        widen(cur_, out);
        widenFirst(next_, rest_ - 64, out + 64);
      } else {
        widenFirst(cur_, rest_, out);
      }
      return;
    }
    // As many groups as the bytes could make: a short text's kind costs no branch.
    out = convertWindow<true, true>(cur_, next_, curStarts_, curFours_,
                                    static_cast<unsigned>(rest_ < 64 ? rest_ : 64), out);
    if (rest_ > 64) {
      convertWindow<true, true>(next_, _mm512_setzero_si512(), nextStarts_, nextFours_,
                                static_cast<unsigned>(rest_ - 64), out);
    }
  }

 private:
  __m512i cur_;
  __m512i next_;
  std::ptrdiff_t rest_;
  __mmask64 curStarts_ = 0;
  __mmask64 nextStarts_ = 0;
  __mmask64 curFours_ = 0;
  __mmask64 nextFours_ = 0;
  std::size_t units_ = 0;
  bool ascii_;
};

// The middle of a text, window by window, up to blockEnd or to fewer than 128 bytes before the
// end, which EndBytes then takes. The windows lie at multiples of 64 bytes from the start of
// the text; a block may begin with the continuation bytes of a character that the one before
// took. Each window is checked before it is converted, so that the units of malformed text
// never pass the room.
bool decode(const unsigned char* text, const unsigned char*& at, const unsigned char* blockEnd,
            const unsigned char* end, wchar_t*& to) {
  // In locals: a vector store may alias anything, so the caller's would be stored and loaded
  // again at every step.
  const unsigned char* in = at;
  wchar_t* out = to;
  __m512i prev = bytesBefore(text, in);
  __m512i asciiFaults = _mm512_setzero_si512();
  while (in < blockEnd && end - in >= 128) {
    const __m512i cur = load64(in);
    if (_mm512_movepi8_mask(cur) == 0) {
      // ASCII needs only the check that what comes before does not end inside a character.
      asciiFaults = _mm512_or_si512(asciiFaults, endsInside(prev));
      widen(cur, out);
      out += 64;
    } else {
      if (anyByte(faults(cur, prev))) return false;
      const __m512i next = load64(in + 64);
      const __mmask64 starts = startsOf(cur);
      const __mmask64 fours = foursOf(cur, starts);
      // Text with characters beyond U+FFFF makes from 17 to 48 units a window, mostly: at
      // least two groups, so that fewer windows change the count.
      out = fours != 0 ? convertWindow<true, false>(cur, next, starts, fours, 32, out)
                       : convertWindow<false, false>(cur, next, starts, 0, 0, out);
    }
    prev = cur;
    in += 64;
  }
  if (anyByte(asciiFaults)) return false;
  if (in < end && end - in < 128) {
    EndBytes last(in, end - in);
    if (!last.check(prev)) return false;
    last.convert(out);
    out += last.units();
    in = end;
  }
  at = in;
  to = out;
  return true;
}

// A short text straight into the string, given its size once the text is checked.
bool decodeShort(const unsigned char* in, std::size_t length, std::wstring& out) {
  if (length <= 16) {
    // At most 16 units, made in one register before the string is given its size; the zero
    // after the text shows a character cut short.
    const __m512i bytes =
        _mm512_maskz_loadu_epi8(firstBytes(static_cast<std::ptrdiff_t>(length)), in);
    if (_mm512_movepi8_mask(bytes) == 0) {
      _mm512_mask_storeu_epi32(sizeFor(out, length),
                               firstUnits(static_cast<std::ptrdiff_t>(length)),
                               _mm512_cvtepu8_epi32(_mm512_castsi512_si128(bytes)));
      return true;
    }
    if (anyByte(faults(bytes, _mm512_setzero_si512()))) return false;
    const __mmask64 starts = startsOf(bytes) & firstBytes(static_cast<std::ptrdiff_t>(length));
    const __mmask64 made = _kor_mask64(starts, _kshiftli_mask64(foursOf(bytes, starts), 2));
    const __m512i places = _mm512_maskz_compress_epi8(made, byteIndexes());
    const __m512i units =
        unitsOf<true>(_mm512_permutex2var_epi8(bytes, placesOf(places, 0), _mm512_setzero_si512()));
    const unsigned count = static_cast<unsigned>(__builtin_popcountll(made));
    _mm512_mask_storeu_epi32(sizeFor(out, count), firstUnits(count), units);
    return true;
  }
  EndBytes text(in, static_cast<std::ptrdiff_t>(length));
  if (!text.check(_mm512_setzero_si512())) return false;
  text.convert(sizeFor(out, text.units()));
  return true;
}

// ---- Encoding -----------------------------------------------------------------------------

// The low bytes of the 64 units a to d (all below 0x80), in order.
inline __m512i lowBytes(__m512i a, __m512i b, __m512i c, __m512i d) {
  const __m512i pick = _mm512_set_epi8(
      124, 120, 116, 112, 108, 104, 100, 96, 92, 88, 84, 80, 76, 72, 68, 64, 60, 56, 52, 48, 44, 40,
      36, 32, 28, 24, 20, 16, 12, 8, 4, 0, 124, 120, 116, 112, 108, 104, 100, 96, 92, 88, 84, 80,
      76, 72, 68, 64, 60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0);
  const __m512i first = _mm512_permutex2var_epi8(a, pick, b);
  const __m512i second = _mm512_permutex2var_epi8(c, pick, d);
  return _mm512_inserti64x4(first, _mm512_castsi512_si256(second), 1);
}

// Encodes the 32 units a and b, all below 0x800, in 16-bit lanes; out needs 64 bytes of room.
inline void encodeTwoBytes32(__m512i a, __m512i b, char*& out) {
  const __m512i words = _mm512_permutex2var_epi16(
      a,
      _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26,
                       24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0),
      b);
  const __mmask32 multi = _mm512_cmpgt_epu16_mask(words, _mm512_set1_epi16(0x7F));
  // First byte 110 and the top five bits, second byte 10 and the low six, first lowest.
  const __m512i two = _mm512_or_si512(
      _mm512_ternarylogic_epi32(_mm512_srli_epi16(words, 6), _mm512_slli_epi16(words, 8),
                                _mm512_set1_epi16(0x3F00), 0xF8),
      _mm512_set1_epi16(static_cast<short>(0x80C0)));
  const __m512i bytes = _mm512_mask_mov_epi16(words, multi, two);
  const std::uint64_t keep = 0x5555555555555555u | _pdep_u64(multi, 0xAAAAAAAAAAAAAAAAu);
  store64(out, _mm512_maskz_compress_epi8(keep, bytes));
  out += 32 + __builtin_popcount(multi);
}

// Whether the 64 units a to d (any their or) all make three bytes: 0x800 to 0xFFFF outside the
// surrogates (which also rules out a NUL).
inline bool allThreeBytes(__m512i a, __m512i b, __m512i c, __m512i d, __m512i any) {
  const __m512i least = _mm512_min_epu32(_mm512_min_epu32(a, b), _mm512_min_epu32(c, d));
  if (_mm512_test_epi32_mask(any, _mm512_set1_epi32(~0xFFFF)) != 0 ||
      _mm512_cmplt_epu32_mask(least, _mm512_set1_epi32(0x800)) != 0) {
    return false;
  }
  // (u ^ 0xD800) & 0xF800 is zero for a surrogate.
  const __m512i surrogate = _mm512_set1_epi32(0xD800);
  const __m512i bits = _mm512_set1_epi32(0xF800);
  return (_mm512_testn_epi32_mask(_mm512_xor_si512(a, surrogate), bits) |
          _mm512_testn_epi32_mask(_mm512_xor_si512(b, surrogate), bits) |
          _mm512_testn_epi32_mask(_mm512_xor_si512(c, surrogate), bits) |
          _mm512_testn_epi32_mask(_mm512_xor_si512(d, surrogate), bits)) == 0;
}

// Encodes 16 units of three bytes each: each lane's bytes by a multishift, first lowest, packed
// by one byte permute. out needs 64 bytes of room.
inline void encodeThreeBytes16(__m512i units, char*& out) {
  // Bits 12, 6 and 0 of each lane, of the odd lanes 32 more.
  const __m512i lanes = _mm512_multishift_epi64_epi8(_mm512_set1_epi64(0x2020262C0000060C), units);
  const __m512i bytes = _mm512_ternarylogic_epi32(lanes, _mm512_set1_epi32(0x003F3F0F),
                                                  _mm512_set1_epi32(0x008080E0), 0xEA);
  const __m512i pack = _mm512_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62, 61, 60,
                                       58, 57, 56, 54, 53, 52, 50, 49, 48, 46, 45, 44, 42, 41, 40,
                                       38, 37, 36, 34, 33, 32, 30, 29, 28, 26, 25, 24, 22, 21, 20,
                                       18, 17, 16, 14, 13, 12, 10, 9, 8, 6, 5, 4, 2, 1, 0);
  store64(out, _mm512_permutexvar_epi8(pack, bytes));
  out += 48;
}

// For each count of leading zero bits of a code point (32 for 0 taken as 0), by the length of
// its UTF-8 form: where the lane's bytes start in a multishift (the lane's first byte from the
// highest payload), the bits each byte keeps, its length marks, and the length in each byte.
struct ByLength {
  alignas(64) std::int32_t shifts[32];
  alignas(64) std::int32_t keep[32];
  alignas(64) std::int32_t marks[32];
  alignas(64) std::int32_t lengths[32];
};

constexpr ByLength makeByLength() {
  ByLength table{};
  for (int zeros = 0; zeros < 32; ++zeros) {
    const int bits = 32 - zeros;
    const int length = zeros == 0 || bits <= 7 ? 1 : bits <= 11 ? 2 : bits <= 16 ? 3 : 4;
    const int first = 6 * (length - 1);
    std::uint32_t shifts = 0;
    for (int i = 0; i < 4; ++i) {
      shifts |= static_cast<std::uint32_t>((first - 6 * i) & 63) << (8 * i);
    }
    constexpr std::uint32_t kKeep[5] = {0, 0x7F, 0x3F1F, 0x3F3F0F, 0x3F3F3F07};
    constexpr std::uint32_t kMarks[5] = {0, 0, 0x80C0, 0x8080E0, 0x808080F0};
    table.shifts[zeros] = static_cast<std::int32_t>(shifts);
    table.keep[zeros] = static_cast<std::int32_t>(kKeep[length]);
    table.marks[zeros] = static_cast<std::int32_t>(kMarks[length]);
    table.lengths[zeros] =
        static_cast<std::int32_t>(0x01010101u * static_cast<std::uint32_t>(length));
  }
  return table;
}

constexpr ByLength kByLength = makeByLength();

inline __m512i byZeros(const std::int32_t (&table)[32], __m512i zeros) {
  return _mm512_permutex2var_epi32(load64(table), zeros, load64(table + 16));
}

// The lanes of 16 units at fault, of which the caller takes those it converts: a high
// surrogate not followed by a low one, a low one not preceded by a high one, a value above
// U+10FFFF (or negative), and with kToNul a NUL. next holds the unit after each, before the one
// before the first; *high and *low are the lanes of high and low surrogates.
template <bool kToNul>
inline unsigned faultsOf(__m512i units, __m512i next, std::uint32_t before, __mmask16* high,
                         __mmask16* low) {
  const __m512i bits = _mm512_set1_epi32(static_cast<int>(0xFFFFFC00u));
  *high = _mm512_cmpeq_epi32_mask(_mm512_and_si512(units, bits), _mm512_set1_epi32(0xD800));
  *low = _mm512_cmpeq_epi32_mask(_mm512_and_si512(units, bits), _mm512_set1_epi32(0xDC00));
  const __mmask16 nextLow =
      _mm512_cmpeq_epi32_mask(_mm512_and_si512(next, bits), _mm512_set1_epi32(0xDC00));
  const unsigned prevHigh =
      (static_cast<unsigned>(*high) << 1) | (isHighSurrogate(before) ? 1u : 0u);
  unsigned fault = (*high & ~nextLow) | (*low & ~prevHigh) |
                   _mm512_cmpgt_epu32_mask(units, _mm512_set1_epi32(0x10FFFF));
  if (kToNul) fault |= _mm512_testn_epi32_mask(units, units);
  return fault;
}

// The code points of units, a pair's in the lane of its high surrogate.
inline __m512i valuesOf(__m512i units, __m512i next, __mmask16 high) {
  return _mm512_mask_add_epi32(
      units, high, _mm512_slli_epi32(units, 10),
      _mm512_add_epi32(next, _mm512_set1_epi32(0x10000 - (0xD800 << 10) - 0xDC00)));
}

// Each lane's count of leading zero bits, 32 (for 0) taken as 0.
inline __m512i zerosOf(__m512i values) {
  return _mm512_and_si512(_mm512_lzcnt_epi32(values), _mm512_set1_epi32(31));
}

// The bytes that the lanes in makes make, lane by lane.
inline __mmask64 bytesMade(__m512i zeros, __mmask16 makes) {
  const __m512i lengths = _mm512_maskz_mov_epi32(makes, byZeros(kByLength.lengths, zeros));
  return _mm512_cmplt_epu8_mask(_mm512_set1_epi32(0x03020100), lengths);
}

// The UTF-8 bytes of values in their lanes, the first lowest, packed by made.
inline __m512i packedBytes(__m512i values, __m512i zeros, __mmask64 made) {
  // Odd lanes are the high halves of their 64-bit words.
  const __m512i shifts =
      _mm512_add_epi8(byZeros(kByLength.shifts, zeros), _mm512_set1_epi64(0x2020202000000000));
  const __m512i bytes = _mm512_ternarylogic_epi32(_mm512_multishift_epi64_epi8(shifts, values),
                                                  byZeros(kByLength.keep, zeros),
                                                  byZeros(kByLength.marks, zeros), 0xEA);
  return _mm512_maskz_compress_epi8(made, bytes);
}

// Encodes the units of the lanes in lanes (the first ones) of units, whatever they hold: next
// holds the unit after each, before the one before the first. Answers false, writing nothing,
// for malformed units or a NUL where the text ends at one. out needs 64 bytes of room.
template <bool kToNul>
inline bool encodeGroup(__m512i units, __m512i next, std::uint32_t before, __mmask16 lanes,
                        char*& out) {
  __mmask16 high, low;
  if ((faultsOf<kToNul>(units, next, before, &high, &low) & lanes) != 0) return false;
  const __m512i values = valuesOf(units, next, high);
  const __m512i zeros = zerosOf(values);
  // A low surrogate of a pair makes no bytes.
  const __mmask64 made = bytesMade(zeros, lanes & ~low);
  store64(out, packedBytes(values, zeros, made));
  out += __builtin_popcountll(made);
  return true;
}

// Encodes the 16 units at in, all of them in the text, with the unit after them (also in it).
template <bool kToNul>
inline bool encodeGroupAt(const wchar_t* text, const wchar_t* in, __m512i units, __m512i after,
                          char*& out) {
  const std::uint32_t before = in > text ? static_cast<std::uint32_t>(in[-1]) : 0;
  return encodeGroup<kToNul>(units, _mm512_alignr_epi32(after, units, 1), before, 0xFFFF, out);
}

// The end of a text, up to 64 units from in, by groups read with loads masked at the end; a
// group at fault is gone through again one character at a time.
template <bool kToNul>
inline Encoded encodeEnd(const wchar_t* text, const wchar_t*& in, const wchar_t* end, char*& out) {
  __m512i units = _mm512_maskz_loadu_epi32(firstUnits(end - in), in);
  while (in < end) {
    const std::ptrdiff_t rest = end - in;
    const __mmask16 lanes = firstUnits(rest);
    const __m512i after = _mm512_maskz_loadu_epi32(firstUnits(rest - 16), in + 16);
    const __mmask16 ascii = _mm512_mask_cmplt_epu32_mask(lanes, units, _mm512_set1_epi32(0x80));
    if (ascii == lanes && (!kToNul || _mm512_mask_testn_epi32_mask(lanes, units, units) == 0)) {
      _mm_mask_storeu_epi8(out, lanes, _mm512_cvtepi32_epi8(units));
      out += rest < 16 ? rest : 16;
    } else {
      const std::uint32_t before = in > text ? static_cast<std::uint32_t>(in[-1]) : 0;
      if (!encodeGroup<kToNul>(units, _mm512_alignr_epi32(after, units, 1), before, lanes, out)) {
        return encodeOneByOne<kToNul>(text, in, end, end, out);
      }
    }
    in += rest < 16 ? rest : 16;
    units = after;
  }
  return Encoded::kBlockDone;
}

// The middle of a text up to blockEnd, or to 64 units or fewer before its end, which encodeEnd
// then takes, 64 units per step: ASCII, below U+0800, or any in groups of 16. A block may end
// between the two units of a pair; the next one begins with its low surrogate, which makes no
// bytes.
template <bool kToNul>
Encoded encode(const wchar_t* text, const wchar_t*& at, const wchar_t* blockEnd, const wchar_t* end,
               char*& to) {
  const wchar_t* in = at;
  char* out = to;
  while (in < blockEnd && end - in > 64) {
    const __m512i a = load64(in);
    const __m512i b = load64(in + 16);
    const __m512i c = load64(in + 32);
    const __m512i d = load64(in + 48);
    const __m512i any = _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d));
    const bool noNul = !kToNul || _mm512_test_epi32_mask(_mm512_min_epu32(_mm512_min_epu32(a, b),
                                                                          _mm512_min_epu32(c, d)),
                                                         _mm512_set1_epi32(-1)) == 0xFFFF;
    if (noNul && _mm512_test_epi32_mask(any, _mm512_set1_epi32(~0x7F)) == 0) {
      store64(out, lowBytes(a, b, c, d));
      out += 64;
    } else if (noNul && _mm512_test_epi32_mask(any, _mm512_set1_epi32(~0x7FF)) == 0) {
      encodeTwoBytes32(a, b, out);
      encodeTwoBytes32(c, d, out);
    } else if (allThreeBytes(a, b, c, d, any)) {
      // As in text of one script of three-byte characters.
      encodeThreeBytes16(a, out);
      encodeThreeBytes16(b, out);
      encodeThreeBytes16(c, out);
      encodeThreeBytes16(d, out);
    } else {
      const __m512i after = _mm512_set1_epi32(static_cast<int>(in[64]));
      const __m512i groups[5] = {a, b, c, d, after};
      for (std::ptrdiff_t i = 0; i < 4; ++i) {
        if (!encodeGroupAt<kToNul>(text, in + 16 * i, groups[i], groups[i + 1], out)) {
          in += 16 * i;
          const Encoded result = encodeOneByOne<kToNul>(text, in, in + 16, end, out);
          at = in;
          to = out;
          // Nothing in the group at fault encodes.
          return result == Encoded::kBlockDone ? Encoded::kMalformed : result;
        }
      }
    }
    in += 64;
  }
  Encoded result = Encoded::kBlockDone;
  if (in < end && end - in <= 64) result = encodeEnd<kToNul>(text, in, end, out);
  at = in;
  to = out;
  return result;
}

// A short text straight into the string: its groups of 16 units checked and measured, the
// string given its size, then the groups' bytes stored, nothing past them. ASCII (without a
// NUL where the text ends at one) is only narrowed.
template <bool kToNul>
Encoded encodeShort(const wchar_t* in, std::size_t length, std::string& out, const wchar_t** at) {
  const std::ptrdiff_t rest = static_cast<std::ptrdiff_t>(length);
  if (length <= 16) {
    // One group, in registers, its bytes packed before the string is given its size.
    __mmask16 lanes = firstUnits(rest);
    const __m512i units = _mm512_maskz_loadu_epi32(lanes, in);
    Encoded result = Encoded::kBlockDone;
    *at = in + rest;
    if (kToNul) {
      const unsigned nuls = _mm512_mask_testn_epi32_mask(lanes, units, units);
      if (nuls != 0) {
        lanes = static_cast<__mmask16>((nuls & (0u - nuls)) - 1);
        *at = in + __builtin_ctz(nuls);
        result = Encoded::kNul;
      }
    }
    if (_mm512_mask_test_epi32_mask(lanes, units, _mm512_set1_epi32(~0x7F)) == 0) {
      const unsigned count = static_cast<unsigned>(__builtin_popcount(lanes));
      _mm_mask_storeu_epi8(sizeFor(out, count), lanes, _mm512_cvtepi32_epi8(units));
      return result;
    }
    __mmask16 high, low;
    const __m512i next = _mm512_alignr_epi32(_mm512_setzero_si512(), units, 1);
    if ((faultsOf<false>(units, next, 0, &high, &low) & lanes) != 0) return Encoded::kMalformed;
    const __m512i values = valuesOf(units, next, high);
    const __m512i zeros = zerosOf(values);
    const __mmask64 made = bytesMade(zeros, lanes & ~low);
    const __m512i bytes = packedBytes(values, zeros, made);
    const unsigned count = static_cast<unsigned>(__builtin_popcountll(made));
    _mm512_mask_storeu_epi8(sizeFor(out, count), firstBytes(count), bytes);
    return result;
  }
  constexpr std::size_t kGroups = kShortText / 16;
  __m512i units[kGroups];
  __m512i any = _mm512_setzero_si512();
  __mmask16 nul = 0;
  std::size_t groups = 0;
  for (std::ptrdiff_t first = 0; first < rest; first += 16) {
    const __mmask16 lanes = firstUnits(rest - first);
    units[groups] = _mm512_maskz_loadu_epi32(lanes, in + first);
    any = _mm512_or_si512(any, units[groups]);
    if (kToNul) nul |= _mm512_mask_testn_epi32_mask(lanes, units[groups], units[groups]);
    ++groups;
  }
  *at = in + rest;
  if (nul == 0 && _mm512_test_epi32_mask(any, _mm512_set1_epi32(~0x7F)) == 0) {
    // The low bytes of four groups at a time, by one permute of each two, in one store.
    char* to = sizeFor(out, length);
    const auto unit = [&units, groups](std::size_t group) {
      return group < groups ? units[group] : _mm512_setzero_si512();
    };
    for (std::size_t group = 0; group < groups; group += 4) {
      const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(16 * group);
      _mm512_mask_storeu_epi8(
          to + first, firstBytes(rest - first),
          lowBytes(unit(group), unit(group + 1), unit(group + 2), unit(group + 3)));
    }
    return Encoded::kBlockDone;
  }
  // Each group's bytes packed before the string is given its size.
  __m512i packed[kGroups];
  unsigned counts[kGroups];
  std::size_t total = 0;
  Encoded result = Encoded::kBlockDone;
  std::size_t taken = 0;
  for (std::size_t group = 0; group < groups; ++group) {
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(16 * group);
    __mmask16 lanes = firstUnits(rest - first);
    const __m512i after = group + 1 < groups ? units[group + 1] : _mm512_setzero_si512();
    const __m512i next = _mm512_alignr_epi32(after, units[group], 1);
    if (kToNul) {
      // The lanes before the first NUL.
      const unsigned nuls = _mm512_mask_testn_epi32_mask(lanes, units[group], units[group]);
      if (nuls != 0) {
        lanes = static_cast<__mmask16>((nuls & (0u - nuls)) - 1);
        *at = in + first + __builtin_ctz(nuls);
        result = Encoded::kNul;
      }
    }
    __mmask16 high, low;
    const std::uint32_t before = first > 0 ? static_cast<std::uint32_t>(in[first - 1]) : 0;
    if ((faultsOf<false>(units[group], next, before, &high, &low) & lanes) != 0) {
      return Encoded::kMalformed;
    }
    const __m512i values = valuesOf(units[group], next, high);
    const __m512i zeros = zerosOf(values);
    const __mmask64 made = bytesMade(zeros, lanes & ~low);
    packed[group] = packedBytes(values, zeros, made);
    counts[group] = static_cast<unsigned>(__builtin_popcountll(made));
    total += counts[group];
    taken = group + 1;
    if (result == Encoded::kNul) break;
  }
  char* to = sizeFor(out, total);
  for (std::size_t group = 0; group < taken; ++group) {
    _mm512_mask_storeu_epi8(to, firstBytes(counts[group]), packed[group]);
    to += counts[group];
  }
  return result;
}

constexpr Kernels kKernels{decodeShort, encodeShort<false>, encodeShort<true>,
                           decode,      encode<false>,      encode<true>};

}  // namespace

const Kernels& avx512Kernels() { return kKernels; }

}  // namespace srmcodec
