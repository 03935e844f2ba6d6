// One character at a time, for every kernel of the codec (codec/kernels.h): the ends of
// blocks and of the text, and what a vector step does not take.
//
// Each file that includes this gets its own copy (an unnamed namespace), built with that
// file's instruction set; nothing here may have external linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/kernels.h"

namespace srmcodec {
namespace {

constexpr bool isContinuation(std::uint32_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character at in (in < end) and answers false when it is malformed. Reads no byte
// at or past end.
inline bool decodeCharacter(const unsigned char*& in, const unsigned char* end, wchar_t*& out) {
  const std::uint32_t b0 = in[0];
  if (b0 < 0x80) {
    *out++ = static_cast<wchar_t>(b0);
    ++in;
    return true;
  }
  const std::size_t left = static_cast<std::size_t>(end - in);
  if (left >= 4) {
    // The four bytes, first lowest. The lead and continuation bits give the length, the
    // value's range rules out overlong forms, surrogates and values above U+10FFFF.
    const std::uint32_t w =
        b0 | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
    if ((w & 0xC0E0u) == 0x80C0u) {
      const std::uint32_t c = ((w & 0x1F) << 6) | ((w >> 8) & 0x3F);
      if (c < 0x80) return false;
      *out++ = static_cast<wchar_t>(c);
      in += 2;
    } else if ((w & 0xC0C0F0u) == 0x8080E0u) {
      const std::uint32_t c = ((w & 0x0F) << 12) | ((w >> 2) & 0xFC0) | ((w >> 16) & 0x3F);
      if (c < 0x800 || c - 0xD800 < 0x800) return false;
      *out++ = static_cast<wchar_t>(c);
      in += 3;
    } else if ((w & 0xC0C0C0F8u) == 0x808080F0u) {
      const std::uint32_t c =
          ((w & 0x07) << 18) | ((w << 4) & 0x3F000) | ((w >> 10) & 0xFC0) | ((w >> 24) & 0x3F);
      if (c - 0x10000 >= 0x100000) return false;
      out[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
      out += 2;
      in += 4;
    } else {
      return false;
    }
    return true;
  }
  // The last few bytes of the text.
  if (b0 < 0xC2) return false;  // a continuation byte, or the lead of an overlong form
  if (b0 < 0xE0) {
    if (left < 2 || !isContinuation(in[1])) return false;
    *out++ = static_cast<wchar_t>(((b0 & 0x1F) << 6) | (in[1] & 0x3F));
    in += 2;
    return true;
  }
  if (b0 < 0xF0) {
    if (left < 3) return false;
    const std::uint32_t b1 = in[1];
    // E0 needs A0 and above (else overlong), ED at most 9F (else a surrogate).
    const std::uint32_t lowest = b0 == 0xE0 ? 0xA0 : 0x80;
    const std::uint32_t highest = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lowest || b1 > highest || !isContinuation(in[2])) return false;
    *out++ = static_cast<wchar_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (in[2] & 0x3F));
    in += 3;
    return true;
  }
  return false;  // a four-byte form, or a lead that is none, with too few bytes left
}

// Encodes the unit at in (in < end), with the low surrogate after it when it is a high one,
// and answers false when it is malformed. The bytes are built in a word, first byte lowest,
// and stored at once: out needs four bytes of room.
inline bool encodeCharacter(const wchar_t*& in, const wchar_t* end, char*& out) {
  // A unit is read as its 32-bit pattern: a negative wchar_t becomes a value above U+10FFFF,
  // which is refused below. (clang-tidy takes wchar_t for a signed char here.)
  std::uint32_t c = static_cast<std::uint32_t>(*in++);  // NOLINT(bugprone-signed-char-misuse)
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
    return true;
  }
  std::uint32_t bytes;
  if (c < 0x800) {
    bytes = (0xC0 | (c >> 6)) | ((0x80 | (c & 0x3F)) << 8);
    std::memcpy(out, &bytes, sizeof bytes);
    out += 2;
    return true;
  }
  if (c - 0xD800 < 0x800) {
    // A surrogate: it must be a high one followed by a low one.
    if (c >= 0xDC00 || in == end) return false;
    const std::uint32_t low =
        static_cast<std::uint32_t>(*in);  // NOLINT(bugprone-signed-char-misuse)
    if (low - 0xDC00 >= 0x400) return false;
    ++in;
    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
  }
  if (c < 0x10000) {
    bytes = (0xE0 | (c >> 12)) | ((0x80 | ((c >> 6) & 0x3F)) << 8) | ((0x80 | (c & 0x3F)) << 16);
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
  return true;
}

inline bool isHighSurrogate(std::uint32_t unit) { return (unit & ~0x3FFu) == 0xD800; }
inline bool isLowSurrogate(std::uint32_t unit) { return (unit & ~0x3FFu) == 0xDC00; }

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

}  // namespace
}  // namespace srmcodec
