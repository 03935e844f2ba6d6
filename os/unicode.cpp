// The UTF-8 and UTF-16 codec, and the system converter from UTF-16 to UTF-8 built on it.
//
// Both directions work through a stack buffer one block of input at a time, converted by the
// kernels of the processor's vector path (os/unicode_kernels.h), and hand each finished block
// to a sink: a string that grows, a counter or a caller's buffer.
#include "os/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "os/os.h"
#include "os/overrides.h"
#include "os/unicode_kernels.h"

namespace srmos {
namespace unicode {
namespace {

constexpr DecodeTables makeDecodeTables() {
  DecodeTables tables{};
  constexpr std::uint16_t kNoText = 625;  // a mask that valid UTF-8 never gives
  for (int i = 0; i < 16; ++i) tables.shuffle[kNoText][i] = 0x80;
  for (unsigned ends = 0; ends < 4096; ++ends) {
    unsigned length[4] = {};
    unsigned start[4] = {};
    unsigned count = 0;
    unsigned at = 0;
    for (unsigned i = 0; i < 12 && count < 4; ++i) {
      if ((ends >> i) & 1) {
        start[count] = at;
        length[count++] = i + 1 - at;
        at = i + 1;
      }
    }
    bool valid = count >= 3;
    for (unsigned c = 0; c < count; ++c) valid = valid && length[c] <= 4;
    if (!valid) {
      tables.stepOf[ends] = {kNoText, 1, 1};
      continue;
    }
    // The lengths as digits of base 5, 0 for a character not taken.
    const unsigned pattern = length[0] + 5 * length[1] + 25 * length[2] + 125 * length[3];
    for (unsigned c = 0; c < 4; ++c) {
      for (unsigned j = 0; j < 4; ++j) {
        tables.shuffle[pattern][4 * c + j] =
            static_cast<std::uint8_t>(j < length[c] ? start[c] + length[c] - 1 - j : 0x80);
      }
    }
    tables.stepOf[ends] = {static_cast<std::uint16_t>(pattern), static_cast<std::uint8_t>(at),
                           static_cast<std::uint8_t>(count)};
  }
  return tables;
}

constexpr EncodeTables makeEncodeTables() {
  EncodeTables tables{};
  for (unsigned masks = 0; masks < 256; ++masks) {
    unsigned at = 0;
    for (unsigned unit = 0; unit < 4; ++unit) {
      const unsigned length = 1 + ((masks >> unit) & 1) + ((masks >> (unit + 4)) & 1);
      // The lane holds the last byte lowest; the text wants the first byte first.
      for (unsigned j = 0; j < length; ++j) {
        tables.shuffle[masks][at++] = static_cast<std::uint8_t>(4 * unit + length - 1 - j);
      }
    }
    tables.total[masks] = static_cast<std::uint8_t>(at);
    while (at < 16) tables.shuffle[masks][at++] = 0x80;
  }
  for (unsigned digits = 0; digits < 625; ++digits) {
    unsigned at = 0;
    unsigned rest = digits;
    for (unsigned lane = 0; lane < 4; ++lane, rest /= 5) {
      const unsigned length = rest % 5;
      for (unsigned j = 0; j < length; ++j) {
        tables.withPairs[digits][at++] = static_cast<std::uint8_t>(4 * lane + length - 1 - j);
      }
    }
    tables.withPairsTotal[digits] = static_cast<std::uint8_t>(at);
    while (at < 16) tables.withPairs[digits][at++] = 0x80;
  }
  return tables;
}

// The newest vector path that this processor runs.
VectorPath processorPath() {
#if defined(__x86_64__)
  static const VectorPath path = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return VectorPath::kAVX2;
    if (__builtin_cpu_supports("ssse3")) return VectorPath::kSSSE3;
    return VectorPath::kSSE2;
  }();
  return path;
#else
  return VectorPath::kSSE2;
#endif
}

// The kernels of the path chosen, never of one the processor lacks.
const Kernels& kernels() {
#if defined(__x86_64__)
  const VectorPath path = std::min(vectorPath(), processorPath());
  if (path == VectorPath::kAVX2) return avx2Kernels();
  if (path == VectorPath::kSSSE3) return ssse3Kernels();
#endif
  return sse2Kernels();
}

// Decodes text[0, length) and hands the UTF-16 units to sink(const wchar_t*, size_t) -> bool
// by blocks. Answers false for malformed input or when the sink refuses a block.
template <typename Sink>
bool decodeUTF8(const char* text, std::size_t length, Sink&& sink) {
  const Kernels& with = kernels();
  wchar_t buffer[kBlock + kBlockSlack];
  const unsigned char* const start = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* in = start;
  const unsigned char* const end = start + length;
  while (in < end) {
    const unsigned char* const blockEnd = in + std::min<std::size_t>(kBlock, end - in);
    wchar_t* out = buffer;
    if (!with.decode(start, in, blockEnd, end, out)) return false;
    if (!sink(static_cast<const wchar_t*>(buffer), static_cast<std::size_t>(out - buffer))) {
      return false;
    }
  }
  return true;
}

// Encodes in[0, length), or up to its first NUL, and hands the UTF-8 bytes to
// sink(const char*, size_t) -> bool by blocks. Answers false for malformed input or when the
// sink refuses a block.
template <typename Sink>
bool encodeUTF8(const wchar_t* in, std::size_t length, bool toNul, Sink&& sink) {
  const Kernels& with = kernels();
  const auto encodeBlock = toNul ? with.encodeToNul : with.encode;
  char buffer[4 * kBlock + kBlockSlack];
  const wchar_t* const text = in;
  const wchar_t* const end = in + length;
  while (in < end) {
    const wchar_t* const blockEnd = in + std::min<std::size_t>(kBlock, end - in);
    char* out = buffer;
    const Encoded result = encodeBlock(text, in, blockEnd, end, out);
    if (result == Encoded::kMalformed) return false;
    if (!sink(static_cast<const char*>(buffer), static_cast<std::size_t>(out - buffer))) {
      return false;
    }
    if (result == Encoded::kNul) return true;
  }
  return true;
}

bool encodeInto(const wchar_t* in, std::size_t length, bool toNul, std::string& out) {
  out.clear();
  // Never fewer bytes than units, exact for ASCII; after the first block the room is sized
  // by the bytes per unit seen so far, so that a long text grows at most once more.
  out.reserve(length);
  bool sized = length <= kBlock;
  const bool ok = encodeUTF8(in, length, toNul, [&](const char* bytes, std::size_t count) {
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

}  // namespace

extern constexpr DecodeTables kDecodeTables = makeDecodeTables();
extern constexpr EncodeTables kEncodeTables = makeEncodeTables();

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
  return encodeInto(in, length, false, out);
}

bool utf16ToUTF8UpToNul(const wchar_t* in, std::size_t length, std::string& out) {
  return encodeInto(in, length, true, out);
}

}  // namespace unicode

VectorPath vectorPath() {
  if (auto fn = overridden(overrides().vectorPath)) return fn();
  return unicode::processorPath();
}

std::size_t wideCharToUTF8(const wchar_t* in, std::size_t length, char* out, std::size_t capacity) {
  if (in == nullptr) return 0;
  std::size_t total = 0;
  bool ok;
  if (out == nullptr) {
    ok = unicode::encodeUTF8(in, length, false, [&total](const char*, std::size_t count) {
      total += count;
      return true;
    });
  } else {
    ok = unicode::encodeUTF8(in, length, false, [&](const char* bytes, std::size_t count) {
      if (count > capacity - total) return false;
      std::memcpy(out + total, bytes, count);
      total += count;
      return true;
    });
  }
  return ok ? total : 0;
}

}  // namespace srmos
