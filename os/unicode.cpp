// The UTF-8 and UTF-16 codec, and the system converter from UTF-16 to UTF-8 built on it.
//
// Both directions work through a stack buffer one block of input at a time and hand each
// finished block to a sink: a string that grows, a counter or a caller's buffer. Runs of ASCII
// take 16 characters per step; when encoding, other characters of the Basic Multilingual Plane
// take four per step.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/os.h"
#include "os/unicode.h"

namespace srmos {
namespace unicode {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide characters of 32 bits are assumed");

// Input read per block. A block may read up to three bytes (one unit) past its end to finish
// the character that starts inside it, which the buffers below allow for.
constexpr std::size_t kBlock = 2048;

constexpr bool isContinuation(std::uint32_t byte) { return (byte & 0xC0) == 0x80; }

// Whether the eight bytes at in are all ASCII.
inline bool isASCIIWord(const unsigned char* in) {
  std::uint64_t word;
  std::memcpy(&word, in, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    in += 16;
    out += 16;
  }
#else
  while (end - in >= 4) {
    std::uint32_t units[4];
    std::memcpy(units, in, sizeof units);
    if (((units[0] | units[1] | units[2] | units[3]) & ~0x7Fu) != 0) break;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(units[i]);
    in += 4;
    out += 4;
  }
#endif
  while (in < end && static_cast<std::uint32_t>(*in) < 0x80) *out++ = static_cast<char>(*in++);
}

#if defined(__SSE2__)
// Where the UTF-8 bytes of each of four units start, and how many there are in all, for the
// masks of the units at 0x80 and above (bits 0 to 3) and at 0x800 and above (bits 4 to 7).
struct FourUnitLayout {
  std::uint8_t start[4];
  std::uint8_t total;
};

struct FourUnitLayouts {
  FourUnitLayout of[256];
};

constexpr FourUnitLayouts makeFourUnitLayouts() {
  FourUnitLayouts layouts{};
  for (int masks = 0; masks < 256; ++masks) {
    int at = 0;
    for (int unit = 0; unit < 4; ++unit) {
      layouts.of[masks].start[unit] = static_cast<std::uint8_t>(at);
      at += 1 + ((masks >> unit) & 1) + ((masks >> (unit + 4)) & 1);
    }
    layouts.of[masks].total = static_cast<std::uint8_t>(at);
  }
  return layouts;
}

constexpr FourUnitLayouts kFourUnitLayouts = makeFourUnitLayouts();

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
// Answers false, writing nothing, when a unit is not of that kind; the caller then takes
// them one at a time. Sets *allASCII when all four were ASCII. out needs four bytes of room
// past the twelve it may keep.
inline bool encodeFourUnits(const wchar_t* in, char*& out, bool* allASCII) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i zero = _mm_setzero_si128();
  const __m128i above = _mm_and_si128(units, _mm_set1_epi32(static_cast<int>(0xFFFF0000u)));
  const __m128i surrogate = _mm_cmpeq_epi32(
      _mm_and_si128(units, _mm_set1_epi32(static_cast<int>(0xFFFFF800u))), _mm_set1_epi32(0xD800));
  const __m128i unusual =
      _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi32(above, zero), _mm_set1_epi32(-1)), surrogate);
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
  const FourUnitLayout& layout = kFourUnitLayouts.of[masks];
  // In order, so that each store's spare bytes are overwritten by the next.
  storeLane(out + layout.start[0], bytes);
  storeLane(out + layout.start[1], _mm_srli_si128(bytes, 4));
  storeLane(out + layout.start[2], _mm_srli_si128(bytes, 8));
  storeLane(out + layout.start[3], _mm_srli_si128(bytes, 12));
  out += layout.total;
  *allASCII = masks == 0;
  return true;
}
#endif

// Decodes in[0, length) and hands the UTF-16 units to sink(const wchar_t*, size_t) -> bool by
// blocks. Answers false for malformed input or when the sink refuses a block.
template <typename Sink>
bool decodeUTF8(const char* text, std::size_t length, Sink&& sink) {
  wchar_t buffer[kBlock + 4];
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = in + length;
  while (in < end) {
    const unsigned char* const blockEnd = in + std::min<std::size_t>(kBlock, end - in);
    wchar_t* out = buffer;
    for (;;) {
      copyASCII(in, blockEnd, out);
      if (in >= blockEnd) break;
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
        const std::size_t left = static_cast<std::size_t>(end - in);
        if (left >= 4) {
          // The four bytes, first lowest; one load where the machine is little-endian. The
          // lead and continuation bits give the length, the value's range rules out overlong
          // forms, surrogates and values above U+10FFFF.
          const std::uint32_t w =
              b0 | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
          if ((w & 0xC0E0u) == 0x80C0u) {
            const std::uint32_t c = ((w & 0x1F) << 6) | ((w >> 8) & 0x3F);
            if (c < 0x80) return false;
            // Two of these in a row, as in Cyrillic or Greek words, are taken at once.
            if ((w & 0xC0E00000u) == 0x80C00000u && ((w >> 16) & 0xFF) >= 0xC2) {
              out[0] = static_cast<wchar_t>(c);
              out[1] = static_cast<wchar_t>((((w >> 16) & 0x1F) << 6) | ((w >> 24) & 0x3F));
              out += 2;
              in += 4;
              continue;
            }
            *out++ = static_cast<wchar_t>(c);
            in += 2;
          } else if ((w & 0xC0C0F0u) == 0x8080E0u) {
            const std::uint32_t c = ((w & 0x0F) << 12) | ((w >> 2) & 0xFC0) | ((w >> 16) & 0x3F);
            if (c < 0x800 || c - 0xD800 < 0x800) return false;
            *out++ = static_cast<wchar_t>(c);
            in += 3;
          } else if ((w & 0xC0C0C0F8u) == 0x808080F0u) {
            const std::uint32_t c = ((w & 0x07) << 18) | ((w << 4) & 0x3F000) |
                                    ((w >> 10) & 0xFC0) | ((w >> 24) & 0x3F);
            if (c - 0x10000 >= 0x100000) return false;
            out[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            out += 2;
            in += 4;
          } else {
            return false;
          }
          continue;
        }
        // The last few bytes of the text.
        if (b0 < 0xC2) return false;  // a continuation byte, or the lead of an overlong form
        if (b0 < 0xE0) {
          if (left < 2 || !isContinuation(in[1])) return false;
          *out++ = static_cast<wchar_t>(((b0 & 0x1F) << 6) | (in[1] & 0x3F));
          in += 2;
        } else if (b0 < 0xF0) {
          if (left < 3) return false;
          const std::uint32_t b1 = in[1];
          // E0 needs A0 and above (else overlong), ED at most 9F (else a surrogate).
          const std::uint32_t lowest = b0 == 0xE0 ? 0xA0 : 0x80;
          const std::uint32_t highest = b0 == 0xED ? 0x9F : 0xBF;
          if (b1 < lowest || b1 > highest || !isContinuation(in[2])) return false;
          *out++ = static_cast<wchar_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (in[2] & 0x3F));
          in += 3;
        } else {
          return false;  // a four-byte form, or a lead that is none, with too few bytes left
        }
      } while (in < blockEnd);
    }
    if (!sink(static_cast<const wchar_t*>(buffer), static_cast<std::size_t>(out - buffer))) {
      return false;
    }
  }
  return true;
}

// Encodes in[0, length) and hands the UTF-8 bytes to sink(const char*, size_t) -> bool by
// blocks. Answers false for malformed input or when the sink refuses a block.
template <typename Sink>
bool encodeUTF8(const wchar_t* in, std::size_t length, Sink&& sink) {
  // Eight bytes of slack: four units at once store four bytes for each.
  char buffer[4 * kBlock + 8];
  const wchar_t* const end = in + length;
  while (in < end) {
    const wchar_t* const blockEnd = in + std::min<std::size_t>(kBlock, end - in);
    char* out = buffer;
    for (;;) {
      copyASCII(in, blockEnd, out);
      if (in >= blockEnd) break;
      // Other characters of the Basic Multilingual Plane four units at a time, until a run
      // of them is all ASCII again or a unit needs four bytes.
      const wchar_t* groupEnd = in;
#if defined(__SSE2__)
      bool allASCII = false;
      while (blockEnd - in >= 4 && !allASCII && encodeFourUnits(in, out, &allASCII)) in += 4;
      if (allASCII) continue;
      if (in >= blockEnd) break;
      groupEnd = in + 4;
#endif
      // Then one unit at a time, to the end of the group that could not be taken at once, or
      // of the run of characters that are not ASCII.
      // Each character's bytes are built in a word, first byte lowest, and stored at once;
      // the buffer's slack takes the spare byte of a three-byte form.
      do {
        std::uint32_t c = static_cast<std::uint32_t>(*in++);
        if (c < 0x80) {
          *out++ = static_cast<char>(c);
          continue;
        }
        std::uint32_t bytes;
        if (c < 0x800) {
          bytes = (0xC0 | (c >> 6)) | ((0x80 | (c & 0x3F)) << 8);
          std::memcpy(out, &bytes, sizeof bytes);
          out += 2;
          continue;
        }
        if (c - 0xD800 < 0x800) {
          // A surrogate: it must be a high one followed by a low one. The low one may lie
          // just past groupEnd or blockEnd.
          if (c >= 0xDC00 || in == end) return false;
          const std::uint32_t low = static_cast<std::uint32_t>(*in);
          if (low - 0xDC00 >= 0x400) return false;
          ++in;
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        if (c < 0x10000) {
          bytes =
              (0xE0 | (c >> 12)) | ((0x80 | ((c >> 6) & 0x3F)) << 8) | ((0x80 | (c & 0x3F)) << 16);
          std::memcpy(out, &bytes, sizeof bytes);
          out += 3;
        } else if (c <= 0x10FFFF) {
          bytes = (0xF0 | (c >> 18)) | ((0x80 | ((c >> 12) & 0x3F)) << 8) |
                  ((0x80 | ((c >> 6) & 0x3F)) << 16) | ((0x80 | (c & 0x3F)) << 24);
          std::memcpy(out, &bytes, sizeof bytes);
          out += 4;
        } else {
          return false;
        }
      } while (in < blockEnd && (in < groupEnd || static_cast<std::uint32_t>(*in) >= 0x80));
    }
    if (!sink(static_cast<const char*>(buffer), static_cast<std::size_t>(out - buffer))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool utf8ToUTF16(const char* in, std::size_t length, std::wstring& out) {
  out.clear();
  // Never more units than bytes.
  out.reserve(length);
  const bool ok = decodeUTF8(in, length, [&out](const wchar_t* units, std::size_t count) {
    out.append(units, count);
    return true;
  });
  if (!ok) out.clear();
  return ok;
}

bool utf16ToUTF8(const wchar_t* in, std::size_t length, std::string& out) {
  out.clear();
  // Never fewer bytes than units, exact for ASCII; after the first block the room is sized
  // by the bytes per unit seen so far, so that a long text grows at most once more.
  out.reserve(length);
  bool sized = length <= kBlock;
  const bool ok = encodeUTF8(in, length, [&](const char* bytes, std::size_t count) {
    if (!sized) {
      sized = true;
      const std::size_t estimate = length / kBlock * count + count;
      if (estimate > out.capacity()) out.reserve(std::min(estimate, 4 * length));
    }
    out.append(bytes, count);
    return true;
  });
  if (!ok) out.clear();
  return ok;
}

}  // namespace unicode

std::size_t wideCharToUTF8(const wchar_t* in, std::size_t length, char* out, std::size_t capacity) {
  if (in == nullptr) return 0;
  std::size_t total = 0;
  bool ok;
  if (out == nullptr) {
    ok = unicode::encodeUTF8(in, length, [&total](const char*, std::size_t count) {
      total += count;
      return true;
    });
  } else {
    ok = unicode::encodeUTF8(in, length, [&](const char* bytes, std::size_t count) {
      if (count > capacity - total) return false;
      std::memcpy(out + total, bytes, count);
      total += count;
      return true;
    });
  }
  return ok ? total : 0;
}

}  // namespace srmos
