// The inner loops of the UTF-8 and UTF-16 codec, one set per vector path (codec/vectorpath.h),
// and the tables they share.
//
// A kernel converts one block of the text into a buffer of the caller's; the caller hands each
// finished block on (codec/utf.cpp). A text shorter than kShortText bytes or units is converted
// whole by a kernel of its own, which reads only the text's bytes or units and does only the
// steps they need. The SSSE3, AVX2 and AVX-512 kernels are built in files of their own with
// those instruction sets enabled and are only called where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace srmcodec {

// Input taken per block: UTF-8 bytes when decoding, units when encoding.
constexpr std::size_t kBlock = 2048;
// The output room a kernel needs, from where it starts writing, is counted in units of its
// input, one output element per byte when decoding and four bytes per unit when encoding. For
// a block that the text goes on past, the room is its input's and kBlockSlack more: a block may
// end up to 72 units or bytes past its nominal end (up to 288 bytes of output), and a step
// stores up to 32 units or bytes ahead. For the block that ends the text, the room is that of
// what is left of the text and the end slack more, for the steps that read the last bytes or
// units padded past the end and store past what they keep.
constexpr std::size_t kBlockSlack = 512;
constexpr std::size_t kDecodeEndSlack = 32;  // units
constexpr std::size_t kEncodeEndSlack = 64;  // bytes

enum class Encoded { kBlockDone, kMalformed, kNul };

// Texts shorter than this many bytes (decoding) or units (encoding) take the short kernels.
// Those that cannot store exactly where the text ends convert into a buffer of their own of
// kShortDecodeRoom units or kShortEncodeRoom bytes first.
constexpr std::size_t kShortText = 128;
constexpr std::size_t kShortDecodeRoom = kShortText + kDecodeEndSlack;
constexpr std::size_t kShortEncodeRoom = 4 * kShortText + 64;

// Gives out count elements, the first of them its old content, and answers where they begin:
// where a short kernel has its result's size given to the caller's string (codec/utf.cpp), so
// that no kernel calls a member of the string.
wchar_t* sizeFor(std::wstring& out, std::size_t count);
char* sizeFor(std::string& out, std::size_t count);

struct Kernels {
  // Decodes the whole of in[0, length), length < kShortText, into out, sized once by sizeFor;
  // answers false for malformed input, leaving out to the caller.
  bool (*decodeShort)(const unsigned char* in, std::size_t length, std::wstring& out);
  // Encodes the whole of in[0, length), length < kShortText, into out, sized once by sizeFor;
  // the second form stops at the first NUL and answers kNul. *at is where the conversion
  // stopped: the end, or the NUL. For malformed input out is left to the caller.
  Encoded (*encodeShort)(const wchar_t* in, std::size_t length, std::string& out,
                         const wchar_t** at);
  Encoded (*encodeShortToNul)(const wchar_t* in, std::size_t length, std::string& out,
                              const wchar_t** at);
  // Decodes UTF-8 from in until in reaches blockEnd or the end of the text; the last character
  // may run past blockEnd, never past end, and a block that ends less than 128 bytes before end
  // may go on to end; the next block may begin with the continuation bytes of a character
  // already decoded. text is where the text starts. out has the room above. Answers false for
  // malformed input.
  bool (*decode)(const unsigned char* text, const unsigned char*& in, const unsigned char* blockEnd,
                 const unsigned char* end, wchar_t*& out);
  // Encodes units from in until in reaches blockEnd or the end of the text; a block may end
  // past blockEnd, never past end (a block that ends less than 128 units before end may go on
  // to end), and the next one may begin with the low surrogate of a pair already encoded. text is
  // where the text starts. out has the room above.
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
const Kernels& avx512Kernels();
#endif

// What a step takes from a 16-byte window of valid UTF-8, for each mask of the bytes 0 to 11
// that end a character: the first characters that end there, at most four, and the shuffle
// that puts them into four 32-bit lanes, the last byte lowest.
struct DecodeStep {
  std::uint16_t pattern;  // the shuffle
  std::uint8_t consumed;  // bytes of the characters taken
  std::uint8_t count;     // characters taken: 3 or 4 (1 for a mask valid text never gives)
};

//
// And, where the first six characters that end there are of one or two bytes each, the step
// that takes those six into 16-bit lanes: for each mask the bytes they take and their pattern
// (the lengths less one as the bits 0 to 5), or no bytes where there are not six such
// characters, so that a step finds both in one look; for each pattern the shuffle, the last
// byte of each character lowest in its lane.
struct SixStep {
  std::uint8_t consumed;  // 6 to 12, or 0
  std::uint8_t pattern;
};

//
// And for text of characters of one or two bytes, where each byte's 16-bit value is built (a
// continuation byte's the character's): for each mask of eight lanes that hold leads, which go,
// the shuffle that packs the others' values together, and their number.
//
// And for each mask of eight bytes, the places of the bytes it holds in order, 0 past them:
// where the characters that start among eight bytes start.
struct DecodeTables {
  DecodeStep stepOf[4096];
  alignas(16) std::uint8_t shuffle[626][16];
  SixStep sixOf[4096];
  alignas(16) std::uint8_t sixShuffle[64][16];
  alignas(16) std::uint8_t keepWords[256][16];
  std::uint8_t keptWords[256];
  std::uint8_t placesOf[256][8];
};

// The shuffle that packs the UTF-8 bytes of four units, built in 32-bit lanes with the last
// byte lowest, for each pair of masks of the units at 0x80 and above (bits 0 to 3) and at 0x800
// and above (bits 4 to 7), and the number of bytes they make. The same for four lanes of 0 to
// 4 bytes each, by the lengths as digits of base 5.
//
// And for eight 16-bit lanes of units below 0x800, each holding its one or two bytes, first
// byte lowest: the shuffle that packs them and their number, by the mask of the lanes of one
// byte, whose bits stand for lanes 0 to 3 at 0, 2, 4, 6 and for lanes 4 to 7 at 1, 3, 5, 7
// (the order in which the byte mask of a comparison folds into eight bits).
struct EncodeTables {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t total[256];
  alignas(16) std::uint8_t withPairs[625][16];
  std::uint8_t withPairsTotal[625];
  alignas(16) std::uint8_t oneOrTwo[256][16];
  std::uint8_t oneOrTwoTotal[256];
};

extern const DecodeTables kDecodeTables;
extern const EncodeTables kEncodeTables;

}  // namespace srmcodec
