// The codec's kernels for processors without SSSE3 (and, built without SSE2, for any
// processor): runs of ASCII 16 characters per step; when encoding, other characters of the
// Basic Multilingual Plane four per step; the rest one character at a time.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/kernels.h"
#include "codec/scalar.h"

namespace srmcodec {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide characters of 32 bits are assumed");

// Whether the eight bytes at in are all ASCII.
inline bool isASCIIWord(const unsigned char* in) {
  std::uint64_t word;
  std::memcpy(&word, in, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// Whether a unit is taken as plain ASCII: below 0x80, and not a NUL where the text ends at one.
template <bool kToNul>
inline bool isPlainASCII(std::uint32_t unit) {
  return kToNul ? unit - 1 < 0x7F : unit < 0x80;
}

// Copies the run of ASCII that starts at in to out, 16 bytes per step while the block allows.
inline void copyASCII(const unsigned char*& in, const unsigned char* end, wchar_t*& out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - in >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(bytes) != 0) break;
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    __m128i* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high, zero));
    in += 16;
    out += 16;
  }
#else
  while (end - in >= 8 && isASCIIWord(in)) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<wchar_t>(in[i]);
    in += 8;
    out += 8;
  }
#endif
  while (in < end && *in < 0x80) *out++ = static_cast<wchar_t>(*in++);
}

// The same in the other direction.
template <bool kToNul>
inline void copyASCII(const wchar_t*& in, const wchar_t* end, char*& out) {
#if defined(__SSE2__)
  const __m128i notASCII = _mm_set1_epi32(~0x7F);
  const __m128i zero = _mm_setzero_si128();
  while (end - in >= 16) {
    const __m128i* from = reinterpret_cast<const __m128i*>(in);
    const __m128i a = _mm_loadu_si128(from);
    const __m128i b = _mm_loadu_si128(from + 1);
    const __m128i c = _mm_loadu_si128(from + 2);
    const __m128i d = _mm_loadu_si128(from + 3);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, notASCII), zero)) != 0xFFFF) break;
    // Every unit is below 0x80, so neither signed nor unsigned saturation changes a value.
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    if (kToNul && _mm_movemask_epi8(_mm_cmpeq_epi8(packed, zero)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    in += 16;
    out += 16;
  }
#else
  while (end - in >= 4) {
    std::uint32_t units[4];
    std::memcpy(units, in, sizeof units);
    if (((units[0] | units[1] | units[2] | units[3]) & ~0x7Fu) != 0) break;
    if (kToNul && (units[0] == 0 || units[1] == 0 || units[2] == 0 || units[3] == 0)) break;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(units[i]);
    in += 4;
    out += 4;
  }
#endif
  while (in < end && isPlainASCII<kToNul>(static_cast<std::uint32_t>(*in))) {
    *out++ = static_cast<char>(*in++);
  }
}

#if defined(__SSE2__)
// Where the UTF-8 bytes of each of four units start, for the masks of the units at 0x80 and
// above (bits 0 to 3) and at 0x800 and above (bits 4 to 7).
struct FourUnitStarts {
  std::uint8_t of[256][4];
};

constexpr FourUnitStarts makeFourUnitStarts() {
  FourUnitStarts starts{};
  for (int masks = 0; masks < 256; ++masks) {
    int at = 0;
    for (int unit = 0; unit < 4; ++unit) {
      starts.of[masks][unit] = static_cast<std::uint8_t>(at);
      at += 1 + ((masks >> unit) & 1) + ((masks >> (unit + 4)) & 1);
    }
  }
  return starts;
}

constexpr FourUnitStarts kFourUnitStarts = makeFourUnitStarts();

// Stores the four bytes of the lowest lane at out.
inline void storeLane(char* out, __m128i lanes) {
  const std::uint32_t lane = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
  std::memcpy(out, &lane, sizeof lane);
}

// b in the lanes where mask is set, a in the others.
inline __m128i pickLanes(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}

// Encodes four units below U+10000 and outside the surrogates at once, without a branch on
// their lengths: text that changes script every few characters defeats branch prediction.
// Answers false, writing nothing, when a unit is not of that kind (or is a NUL where the text
// ends at one); the caller then takes them one at a time. Sets *allASCII when all four were
// ASCII. out needs four bytes of room past the twelve it may keep.
template <bool kToNul>
inline bool encodeFourUnits(const wchar_t* in, char*& out, bool* allASCII) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i zero = _mm_setzero_si128();
  const __m128i above = _mm_and_si128(units, _mm_set1_epi32(static_cast<int>(0xFFFF0000u)));
  const __m128i surrogate = _mm_cmpeq_epi32(
      _mm_and_si128(units, _mm_set1_epi32(static_cast<int>(0xFFFFF800u))), _mm_set1_epi32(0xD800));
  __m128i unusual =
      _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi32(above, zero), _mm_set1_epi32(-1)), surrogate);
  if (kToNul) unusual = _mm_or_si128(unusual, _mm_cmpeq_epi32(units, zero));
  if (_mm_movemask_epi8(unusual) != 0) return false;

  const __m128i multi = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7F));
  const __m128i three = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7FF));
  const __m128i low6 = _mm_set1_epi32(0x3F);
  const __m128i continuation = _mm_set1_epi32(0x80);
  const __m128i tail = _mm_or_si128(_mm_and_si128(units, low6), continuation);
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(units, 6), low6), continuation);
  const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 6), _mm_set1_epi32(0xC0)),
                                   _mm_slli_epi32(tail, 8));
  const __m128i threeBytes =
      _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 12), _mm_set1_epi32(0xE0)),
                   _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(tail, 16)));
  // Each lane holds its unit's bytes, first byte lowest (x86 is little-endian).
  const __m128i bytes = pickLanes(multi, units, pickLanes(three, two, threeBytes));

  const int masks =
      _mm_movemask_ps(_mm_castsi128_ps(multi)) | (_mm_movemask_ps(_mm_castsi128_ps(three)) << 4);
  const std::uint8_t* start = kFourUnitStarts.of[masks];
  // In order, so that each store's spare bytes are overwritten by the next.
  storeLane(out + start[0], bytes);
  storeLane(out + start[1], _mm_srli_si128(bytes, 4));
  storeLane(out + start[2], _mm_srli_si128(bytes, 8));
  storeLane(out + start[3], _mm_srli_si128(bytes, 12));
  out += kEncodeTables.total[masks];
  *allASCII = masks == 0;
  return true;
}
#endif

bool decode(const unsigned char* /*text*/, const unsigned char*& in, const unsigned char* blockEnd,
            const unsigned char* end, wchar_t*& out) {
  for (;;) {
    copyASCII(in, blockEnd, out);
    if (in >= blockEnd) return true;
    // Characters one at a time until a run of ASCII follows; the last multi-byte sequence
    // may end past blockEnd, never past end. Single ASCII characters, such as the spaces
    // between words of other scripts, are taken here.
    do {
      const std::uint32_t b0 = in[0];
      if (b0 < 0x80) {
        if (blockEnd - in >= 16 && isASCIIWord(in)) break;
        *out++ = static_cast<wchar_t>(b0);
        ++in;
        continue;
      }
      if (end - in >= 4) {
        // Two two-byte characters in a row, as in Cyrillic or Greek words, are taken at once.
        const std::uint32_t w =
            b0 | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
        if ((w & 0xC0E0C0E0u) == 0x80C080C0u && (w & 0x1E) != 0 && ((w >> 16) & 0x1E) != 0) {
          out[0] = static_cast<wchar_t>(((w & 0x1F) << 6) | ((w >> 8) & 0x3F));
          out[1] = static_cast<wchar_t>((((w >> 16) & 0x1F) << 6) | ((w >> 24) & 0x3F));
          out += 2;
          in += 4;
          continue;
        }
      }
      if (!decodeCharacter(in, end, out)) return false;
    } while (in < blockEnd);
    if (in >= blockEnd) return true;
  }
}

template <bool kToNul>
Encoded encode(const wchar_t* /*text*/, const wchar_t*& in, const wchar_t* blockEnd,
               const wchar_t* end, char*& out) {
  for (;;) {
    copyASCII<kToNul>(in, blockEnd, out);
    if (in >= blockEnd) return Encoded::kBlockDone;
    // Other characters of the Basic Multilingual Plane four units at a time, until a run
    // of them is all ASCII again or a unit needs four bytes.
    const wchar_t* groupEnd = in;
#if defined(__SSE2__)
    bool allASCII = false;
    while (blockEnd - in >= 4 && !allASCII && encodeFourUnits<kToNul>(in, out, &allASCII)) in += 4;
    if (allASCII) continue;
    if (in >= blockEnd) return Encoded::kBlockDone;
    groupEnd = in + 4;
#endif
    // Then one unit at a time, to the end of the group that could not be taken at once, or
    // of the run of characters that are not ASCII. A low surrogate may lie just past groupEnd
    // or blockEnd.
    do {
      if (kToNul && *in == 0) return Encoded::kNul;
      if (!encodeCharacter(in, end, out)) return Encoded::kMalformed;
    } while (in < blockEnd && (in < groupEnd || !isPlainASCII<kToNul>(*in)));
    if (in >= blockEnd) return Encoded::kBlockDone;
  }
}

// A short text, by the same steps (none reads past the end), into a buffer and then into the
// string.
bool decodeShort(const unsigned char* in, std::size_t length, std::wstring& out) {
  wchar_t buffer[kShortDecodeRoom];
  const unsigned char* at = in;
  wchar_t* to = buffer;
  if (length > 0 && !decode(in, at, in + length, in + length, to)) return false;
  const std::size_t units = static_cast<std::size_t>(to - buffer);
  std::memcpy(sizeFor(out, units), buffer, units * sizeof(wchar_t));
  return true;
}

template <bool kToNul>
Encoded encodeShort(const wchar_t* in, std::size_t length, std::string& out, const wchar_t** at) {
  char buffer[kShortEncodeRoom];
  const wchar_t* from = in;
  char* to = buffer;
  const Encoded result =
      length > 0 ? encode<kToNul>(in, from, in + length, in + length, to) : Encoded::kBlockDone;
  *at = from;
  if (result == Encoded::kMalformed) return result;
  const std::size_t bytes = static_cast<std::size_t>(to - buffer);
  std::memcpy(sizeFor(out, bytes), buffer, bytes);
  return result;
}

}  // namespace

const Kernels& sse2Kernels() {
  static constexpr Kernels kKernels{decodeShort, encodeShort<false>, encodeShort<true>,
                                    decode,      encode<false>,      encode<true>};
  return kKernels;
}

}  // namespace srmcodec
