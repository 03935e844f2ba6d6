// The AVX2 path's kernels for short texts (codec/kernels.h). Decoding: a text shorter than
// kShortText is converted in steps whose number its length gives, none waiting for the result
// of another, so that a text that mixes scripts costs what one of a single script does.
//
// The text's windows of 16 bytes are checked as the other kernels check them; then each eight
// bytes are taken in one step: the places where characters start among them, from a table by
// their mask, gather each character's bytes into a 32-bit lane, where the class of its first
// byte makes its unit (codec/utf8check.h). A character beyond U+FFFF makes its high surrogate at
// its lead and its low one at its third byte.
//
// The string is given the result's size first (sizeFor). Each step stores eight units, which the
// next one overwrites past those it keeps: into the string where they lie within it, and always
// into a buffer, whose copy of the last eight before the end then completes the string. ASCII
// is widened straight into the string, eight bytes a step, the last eight where they end.
//
// Encoding: see below.
//
// Built into the AVX2 object alone (codec/utf_avx2.cpp); nothing here has external linkage.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/kernels.h"
#include "codec/simd.h"
#include "codec/utf8check.h"

namespace srmcodec {
namespace {

// The first n (0 to 8) of eight 32-bit lanes, as a mask vector.
inline __m256i firstLanes(std::size_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The stores of a short text's units, count of them, into to, eight at a time, with spare as
// room for what passes the end.
class UnitStores {
 public:
  // Room enough for any short text's units and a vector past them.
  static constexpr std::size_t kSpare = kShortText + 8;

  UnitStores(wchar_t* to, std::size_t count, wchar_t* spare)
      : to_(to), count_(count), spare_(spare) {}

  // The eight units from at on.
  void put(std::size_t at, __m256i units) const {
    store32(at + 8 <= count_ ? to_ + at : spare_ + at, units);
    store32(spare_ + at, units);
  }

  // The string completed: its last eight units (or fewer) from spare.
  void finish() const {
    if (count_ >= 8) {
      store32(to_ + count_ - 8, load32(spare_ + count_ - 8));
    } else {
      _mm256_maskstore_epi32(reinterpret_cast<int*>(to_), firstLanes(count_), load32(spare_));
    }
  }

 private:
  wchar_t* to_;
  std::size_t count_;
  wchar_t* spare_;
};

// ---- Decoding -----------------------------------------------------------------------------

bool decodeShort(const unsigned char* in, std::size_t length, std::wstring& out) {
  wchar_t spare[UnitStores::kSpare];
  if (length == 0) {
    sizeFor(out, 0);
    return true;
  }
  // The text's bytes from any place, zeros past its end (EndWindows), read where they are
  // within it; in windows of 16.
  const EndWindows bytes(in, in + length,
                         length >= 16 ? load16(in + length - 16) : shortTextBytes(in, length));
  const std::ptrdiff_t windows = static_cast<std::ptrdiff_t>((length + 15) / 16);
  __m128i any = _mm_setzero_si128();
  for (std::ptrdiff_t k = 0; k < windows; ++k) any = _mm_or_si128(any, bytes(16 * k));
  if (_mm_movemask_epi8(any) == 0) {
    // Widened straight into the string eight bytes a step, the last eight where they end; a
    // text of fewer by four units where they begin and four where they end.
    wchar_t* const to = sizeFor(out, length);
    if (length >= 8) {
      for (std::size_t at = 0; at + 8 < length; at += 8) {
        store32(to + at,
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at))));
      }
      store32(
          to + length - 8,
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + length - 8))));
    } else if (length >= 4) {
      const __m128i w = bytes(0);
      store16(to, _mm_cvtepu8_epi32(w));
      store16(to + length - 4,
              _mm_cvtepu8_epi32(_mm_shuffle_epi8(w, load16(kShift + 16 + length - 4))));
    } else {
      for (std::size_t at = 0; at < length; ++at) to[at] = static_cast<wchar_t>(in[at]);
    }
    return true;
  }
  // Checked as the other kernels check, and where characters start, 0x80..0xBF being -128..-65
  // as signed bytes, and the leads of four bytes (F0 and above, -16 to -1).
  __m128i faults = _mm_setzero_si128();
  __m128i prev = _mm_setzero_si128();
  std::uint64_t starts[2] = {0, 0};
  std::uint64_t fours[2] = {0, 0};
  for (std::ptrdiff_t k = 0; k < windows; ++k) {
    const __m128i w = bytes(16 * k);
    faults = _mm_or_si128(faults, faults16(w, prev));
    prev = w;
    const unsigned start =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(w, _mm_set1_epi8(-65))));
    const unsigned four = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(w, _mm_set1_epi8(-17))) & _mm_movemask_epi8(w));
    starts[k / 4] |= static_cast<std::uint64_t>(start) << (16 * (k % 4));
    fours[k / 4] |= static_cast<std::uint64_t>(four) << (16 * (k % 4));
  }
  // Where the text fills its last window, the zero after it is the next window's first byte.
  if (length % 16 == 0) faults = _mm_or_si128(faults, endsInside16(prev));
  if (!allZero(faults)) return false;
  // The zeros past the end start no character.
  starts[0] &= length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
  starts[1] &= length > 64 ? (std::uint64_t{1} << (length - 64)) - 1 : 0;
  // The places that make units: the starts, and the third bytes of the characters of four.
  const std::uint64_t made[2] = {starts[0] | (fours[0] << 2),
                                 starts[1] | (fours[1] << 2) | (fours[0] >> 62)};
  const std::size_t units = static_cast<std::size_t>(__builtin_popcountll(made[0])) +
                            static_cast<std::size_t>(__builtin_popcountll(made[1]));
  const UnitStores stores(sizeFor(out, units), units, spare);
  std::size_t at = 0;
  for (std::ptrdiff_t half = 0; half < 2 * windows; ++half) {
    const unsigned places = static_cast<unsigned>(made[half / 8] >> (8 * (half % 8))) & 0xFF;
    stores.put(at, unitsOfLanes(characterLanes(bytes(8 * half), kDecodeTables.placesOf[places])));
    at += static_cast<std::size_t>(__builtin_popcount(places));
  }
  stores.finish();
  return true;
}

// ---- Encoding -----------------------------------------------------------------------------
//
// A short text's units are packed into bytes first, 16 a step where they lie within the text,
// the last 16 where they end, a text of fewer under a mask. ASCII (without a NUL) is then
// only stored, straight into the string given its size. Other text of up to kByLanes units is
// encoded by lanes (encodeShortByLanes), longer text, and text with malformed units or a NUL
// where the text ends at one, the way of the other kernels' end (encodeShort).

// Stores the first count (1 to 15) bytes of bytes at to, nothing past them.
inline void storeFirstBytes(char* to, __m128i bytes, std::size_t count) {
  if (count >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + count - 8),
                     _mm_shuffle_epi8(bytes, load16(kShift + 16 + count - 8)));
  } else if (count >= 4) {
    const int first = _mm_cvtsi128_si32(bytes);
    const int last = _mm_cvtsi128_si32(_mm_shuffle_epi8(bytes, load16(kShift + 16 + count - 4)));
    std::memcpy(to, &first, 4);
    std::memcpy(to + count - 4, &last, 4);
  } else {
    const std::uint32_t word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    to[0] = static_cast<char>(word);
    if (count > 1) {
      const std::uint16_t last = static_cast<std::uint16_t>(word >> (8 * (count - 2)));
      std::memcpy(to + count - 2, &last, 2);
    }
  }
}

// Moves count bytes from a buffer that holds at least 32 past them into to, nothing past them.
inline void moveBytes(char* to, const char* from, std::size_t count) {
  if (count >= 32) {
    for (std::size_t at = 0; at + 32 < count; at += 32) store32(to + at, load32(from + at));
    store32(to + count - 32, load32(from + count - 32));
  } else if (count >= 16) {
    store16(to, load16(from));
    store16(to + count - 16, load16(from + count - 16));
  } else if (count > 0) {
    storeFirstBytes(to, load16(from), count);
  }
}

// The eight units from in + at of a text of rest units, zeros past its end, read within it.
inline __m256i unitsWithin(const wchar_t* in, std::ptrdiff_t at, std::ptrdiff_t rest) {
  if (at + 8 <= rest) return load32(in + at);
  return _mm256_maskload_epi32(reinterpret_cast<const int*>(in + at),
                               firstLanes(static_cast<std::size_t>(rest - at)));
}

// Encodes a short text that is not all ASCII eight units a step, each unit's bytes built in its
// lane with its neighbours (pairBytes), spaces past the end; into a buffer, then moved into the
// string given its size. Answers false, leaving out, for malformed units or a NUL where the
// text ends at one.
template <bool kToNul>
bool encodeShortByLanes(const wchar_t* in, std::ptrdiff_t rest, std::string& out) {
  char buffer[kShortEncodeRoom];
  char* bytes = buffer;
  const __m256i spaces = _mm256_set1_epi32(' ');
  __m256i units = unitsWithin(in, 0, rest);
  // The unit before the first is none.
  __m256i prev = _mm256_blend_epi32(
      _mm256_permutevar8x32_epi32(units, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
      _mm256_setzero_si256(), 1);
  std::ptrdiff_t at = 0;
  for (;;) {
    const __m256i next = unitsWithin(in, at + 1, rest);
    if (at + 8 > rest) {
      const __m256i lanes = firstLanes(static_cast<std::size_t>(rest - at));
      units = _mm256_blendv_epi8(spaces, units, lanes);
    }
    Lanes8 made, lengths;
    if (!pairBytes<kToNul>(reinterpret_cast<Lanes8>(units), reinterpret_cast<Lanes8>(next),
                           reinterpret_cast<Lanes8>(prev), &made, &lengths)) {
      return false;
    }
    storeWithPairs(made, lengths, bytes);
    at += 8;
    if (at >= rest) break;
    prev = unitsWithin(in, at - 1, rest);
    units = unitsWithin(in, at, rest);
  }
  // The spaces past the end made one byte each, the last ones.
  const std::size_t count =
      static_cast<std::size_t>(bytes - buffer) - static_cast<std::size_t>(at - rest);
  moveBytes(sizeFor(out, count), buffer, count);
  return true;
}

// Texts of up to this many units that are not all ASCII are encoded by lanes.
constexpr std::ptrdiff_t kByLanes = 64;

template <bool kToNul>
Encoded encodeShortInRegisters(const wchar_t* in, std::size_t length, std::string& out,
                               const wchar_t** at) {
  const std::ptrdiff_t rest = static_cast<std::ptrdiff_t>(length);
  const std::ptrdiff_t whole = rest & ~std::ptrdiff_t{15};
  // Each 16 units packed into bytes, the last 16 where they end (or those of a shorter text,
  // spaces after it), and the least of their bytes as signed bytes: above 0 only where every
  // unit is 1 to 0x7F.
  const DirectUnits units(in, in);
  __m128i packed[kShortText / 16];
  __m128i least = _mm_set1_epi8(0x7F);
  for (std::ptrdiff_t first = 0; first < whole; first += 16) {
    packed[first / 16] = packUnits(units, first);
    least = _mm_min_epi8(least, packed[first / 16]);
  }
  __m128i last = least;
  if (whole < rest) {
    last = rest >= 16 ? packUnits(units, rest - 16) : packUnits(EndUnits(in, in, in + rest), 0);
    least = _mm_min_epi8(least, last);
  }
  if (plainASCII16(least) != 0xFFFF) {
    // A NUL where the text ends at one, or malformed units, go the way of the rounds.
    if (rest <= kByLanes && encodeShortByLanes<kToNul>(in, rest, out)) {
      *at = in + rest;
      return Encoded::kBlockDone;
    }
    return encodeShort<kToNul>(in, length, out, at);
  }
  *at = in + rest;
  char* const to = sizeFor(out, length);
  for (std::ptrdiff_t first = 0; first < whole; first += 16)
    store16(to + first, packed[first / 16]);
  if (whole < rest) {
    if (rest >= 16) {
      store16(to + rest - 16, last);
    } else {
      storeFirstBytes(to, last, length);
    }
  }
  return Encoded::kBlockDone;
}

}  // namespace
}  // namespace srmcodec
