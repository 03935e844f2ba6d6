// The inner loops of the UTF-8 and UTF-16 codec, one set per vector path (os.h, VectorPath),
// and the tables they share.
//
// A kernel converts one block of the text into a buffer of the caller's; the caller hands each
// finished block on (os/unicode.cpp). The SSSE3 and AVX2 kernels are built in files of their
// own with those instruction sets enabled and are only called where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace srmos::unicode {

// Input taken per block: UTF-8 bytes when decoding, units when encoding.
constexpr std::size_t kBlock = 2048;
// Room a block's output needs past kBlock units or 4 * kBlock bytes: a block may end up to 72
// units or bytes past its nominal end (up to 288 bytes of output), and a step stores up to 32
// units or bytes ahead.
constexpr std::size_t kBlockSlack = 512;

enum class Encoded { kBlockDone, kMalformed, kNul };

struct Kernels {
  // Decodes UTF-8 from in until in reaches blockEnd or the end of the text; the last character
  // may run past blockEnd, never past end. text is where the text starts. out holds kBlock +
  // kBlockSlack units. Answers false for malformed input.
  bool (*decode)(const unsigned char* text, const unsigned char*& in, const unsigned char* blockEnd,
                 const unsigned char* end, wchar_t*& out);
  // Encodes units from in until in reaches blockEnd or the end of the text; a block may end
  // past blockEnd, never past end, and the next one may begin with the low surrogate of a pair
  // already encoded. text is where the text starts. out holds 4 * kBlock + kBlockSlack bytes.
  // The first form converts a NUL like any other character; the second stops at the first
  // NUL and answers kNul.
  Encoded (*encode)(const wchar_t* text, const wchar_t*& in, const wchar_t* blockEnd,
                    const wchar_t* end, char*& out);
  Encoded (*encodeToNul)(const wchar_t* text, const wchar_t*& in, const wchar_t* blockEnd,
                         const wchar_t* end, char*& out);
};

const Kernels& sse2Kernels();
#if defined(__x86_64__)
const Kernels& ssse3Kernels();
const Kernels& avx2Kernels();
#endif

// What a step takes from a 16-byte window of valid UTF-8, for each mask of the bytes 0 to 11
// that end a character: the first characters that end there, at most four, and the shuffle
// that puts them into four 32-bit lanes, the last byte lowest.
struct DecodeStep {
  std::uint16_t pattern;  // the shuffle
  std::uint8_t consumed;  // bytes of the characters taken
  std::uint8_t count;     // characters taken: 3 or 4 (1 for a mask valid text never gives)
};

struct DecodeTables {
  DecodeStep stepOf[4096];
  alignas(16) std::uint8_t shuffle[626][16];
};

// The shuffle that packs the UTF-8 bytes of four units, built in 32-bit lanes with the last
// byte lowest, for each pair of masks of the units at 0x80 and above (bits 0 to 3) and at 0x800
// and above (bits 4 to 7), and the number of bytes they make. The same for four lanes of 0 to
// 4 bytes each, by the lengths as digits of base 5.
struct EncodeTables {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t total[256];
  alignas(16) std::uint8_t withPairs[625][16];
  std::uint8_t withPairsTotal[625];
};

extern const DecodeTables kDecodeTables;
extern const EncodeTables kEncodeTables;

}  // namespace srmos::unicode
