// The UTF-8 and UTF-16 codec, with the conversion behind the system's UTF-16 to UTF-8 converter.
//
// Both directions work one block of input at a time, converted by the kernels of the
// processor's vector path (codec/kernels.h) straight into the caller's string, or through
// a buffer on the stack into a sink: a counter or a caller's buffer.
#include "codec/utf.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "codec/kernels.h"

namespace srmcodec {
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
  for (unsigned ends = 0; ends < 4096; ++ends) {
    unsigned six = 0;
    unsigned count = 0;
    unsigned at = 0;
    bool shortOnes = true;
    for (unsigned i = 0; i < 12 && count < 6; ++i) {
      if ((ends >> i) & 1) {
        const unsigned length = i + 1 - at;
        shortOnes = shortOnes && length <= 2;
        six |= (length - 1) << count++;
        at = i + 1;
      }
    }
    const bool taken = count == 6 && shortOnes;
    tables.sixOf[ends] = {static_cast<std::uint8_t>(taken ? at : 0),
                          static_cast<std::uint8_t>(taken ? six : 0)};
  }
  for (unsigned six = 0; six < 64; ++six) {
    unsigned at = 0;
    for (std::size_t c = 0; c < 8; ++c) {
      const unsigned length = c < 6 ? 1 + ((six >> c) & 1) : 0;
      tables.sixShuffle[six][2 * c] =
          static_cast<std::uint8_t>(length > 0 ? at + length - 1 : 0x80);
      tables.sixShuffle[six][2 * c + 1] = static_cast<std::uint8_t>(length == 2 ? at : 0x80);
      at += length;
    }
  }
  for (unsigned leads = 0; leads < 256; ++leads) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((leads >> lane) & 1) continue;
      tables.keepWords[leads][at++] = static_cast<std::uint8_t>(2 * lane);
      tables.keepWords[leads][at++] = static_cast<std::uint8_t>(2 * lane + 1);
    }
    tables.keptWords[leads] = static_cast<std::uint8_t>(at / 2);
    while (at < 16) tables.keepWords[leads][at++] = 0x80;
  }
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned at = 0;
    for (unsigned place = 0; place < 8; ++place) {
      if ((mask >> place) & 1) tables.placesOf[mask][at++] = static_cast<std::uint8_t>(place);
    }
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
  for (unsigned oneByte = 0; oneByte < 256; ++oneByte) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      const unsigned bit = lane < 4 ? 2 * lane : 2 * (lane - 4) + 1;
      tables.oneOrTwo[oneByte][at++] = static_cast<std::uint8_t>(2 * lane);
      if (((oneByte >> bit) & 1) == 0) {
        tables.oneOrTwo[oneByte][at++] = static_cast<std::uint8_t>(2 * lane + 1);
      }
    }
    tables.oneOrTwoTotal[oneByte] = static_cast<std::uint8_t>(at);
    while (at < 16) tables.oneOrTwo[oneByte][at++] = 0x80;
  }
  return tables;
}

const Kernels& kernelsOf(VectorPath path) {
#if defined(__x86_64__)
  if (path == VectorPath::kAVX512) return avx512Kernels();
  if (path == VectorPath::kAVX2) return avx2Kernels();
  if (path == VectorPath::kSSSE3) return ssse3Kernels();
#endif
  (void)path;
  return sse2Kernels();
}

// The entry read until the OS layer names its own: no path forced.
const std::atomic<VectorPath (*)()> kNoForcedPath{nullptr};

// The kernels of the processor's path, chosen at the first conversion, and the override entry
// through which a test forces another (never newer). Neither needs an order with other memory
// (the tables are constants): a conversion reads each with a plain load.
std::atomic<const Kernels*> g_chosen{nullptr};
std::atomic<const std::atomic<VectorPath (*)()>*> g_forced{&kNoForcedPath};

// Each path's kernels, by the path's number, and the processor's newest path: a forced path
// is looked up there on every conversion (never one newer than the processor's), without a
// call to find either.
struct Choices {
  const Kernels* byPath[4];
  VectorPath best;
};

const Choices& choices() {
  static const Choices kChoices = [] {
    Choices all{};
    all.best = processorPath();
    // Only those the processor runs.
    for (int path = 0; path <= static_cast<int>(all.best); ++path) {
      all.byPath[path] = &kernelsOf(static_cast<VectorPath>(path));
    }
    return all;
  }();
  return kChoices;
}

[[gnu::noinline]] const Kernels& otherKernels(VectorPath (*forced)()) {
  const Choices& all = choices();
  if (forced != nullptr) return *all.byPath[static_cast<int>(std::min(forced(), all.best))];
  g_chosen.store(all.byPath[static_cast<int>(all.best)], std::memory_order_relaxed);
  return *all.byPath[static_cast<int>(all.best)];
}

// The table, read once per conversion.
[[gnu::always_inline]] inline const Kernels& kernels() {
  const Kernels* const chosen = g_chosen.load(std::memory_order_relaxed);
  VectorPath (*const forced)() =
      g_forced.load(std::memory_order_relaxed)->load(std::memory_order_relaxed);
  if (__builtin_expect(chosen != nullptr && forced == nullptr, 1)) return *chosen;
  return otherKernels(forced);
}

// The output room a kernel needs for a block of block units of a text of which rest units are
// left, each making at most perUnit elements (codec/kernels.h).
inline std::size_t roomFor(std::size_t block, std::size_t rest, std::size_t perUnit,
                           std::size_t endSlack) {
  return std::min(perUnit * block + kBlockSlack, perUnit * rest + endSlack);
}

// The string's own buffer from element written on, holding at least need - written elements
// that may be overwritten. Within its capacity the string grows in place, filled only past its
// old size; beyond, it is reallocated to estimate (at least need) keeping the first written.
template <typename Char>
Char* roomIn(std::basic_string<Char>& out, std::size_t written, std::size_t need,
             std::size_t estimate) {
  if (need > out.capacity()) {
    out.resize(written);
    out.reserve(std::max(need, estimate));
  }
  if (need > out.size()) out.resize(need);
  return &out[0] + written;
}

// Encodes in[0, length) with encodeBlock into out. A text of one block goes through a buffer
// on the stack and is copied into the string once, which is then given the text's size rather
// than the room; a longer one is written straight into the string, whose room grows by what
// the blocks so far make per unit. *at is where the conversion stopped: the end, or the first
// NUL where the text ends at one.
using EncodeKernel = Encoded (*)(const wchar_t* text, const wchar_t*& in, const wchar_t* blockEnd,
                                 const wchar_t* end, char*& out);

Encoded encodeInto(const wchar_t* text, std::size_t length, EncodeKernel encodeBlock,
                   std::string& out, const wchar_t** at) {
  const wchar_t* in = text;
  const wchar_t* const end = text + length;
  Encoded result = Encoded::kBlockDone;
  if (length <= kBlock) {
    char buffer[4 * kBlock + kEncodeEndSlack];
    char* to = buffer;
    if (length > 0) result = encodeBlock(text, in, end, end, to);
    *at = in;
    if (result == Encoded::kMalformed) {
      out.clear();
    } else {
      out.assign(buffer, static_cast<std::size_t>(to - buffer));
    }
    return result;
  }
  std::size_t written = 0;
  while (in < end && result == Encoded::kBlockDone) {
    const std::size_t block = std::min<std::size_t>(kBlock, end - in);
    const std::size_t need = written + roomFor(block, end - in, 4, kEncodeEndSlack);
    // After the first block, the bytes per unit so far size the whole.
    const std::size_t consumed = static_cast<std::size_t>(in - text);
    const std::size_t estimate = consumed == 0
                                     ? 0
                                     : written +
                                           static_cast<std::size_t>(static_cast<double>(written) /
                                                                    static_cast<double>(consumed) *
                                                                    static_cast<double>(end - in)) +
                                           roomFor(kBlock, kBlock, 4, kEncodeEndSlack);
    char* const base = roomIn(out, written, need, estimate) - written;
    char* to = base + written;
    result = encodeBlock(text, in, in + block, end, to);
    written = static_cast<std::size_t>(to - base);
  }
  *at = in;
  if (result == Encoded::kMalformed) {
    out.clear();
  } else {
    out.resize(written);
  }
  return result;
}

// Encodes in[0, length), or up to its first NUL, and hands the UTF-8 bytes to
// sink(const char*, size_t) -> bool by blocks. Answers false for malformed input or when the
// sink refuses a block.
template <typename Sink>
bool encodeThroughBuffer(const Kernels& with, const wchar_t* in, std::size_t length, bool toNul,
                         Sink&& sink) {
  const EncodeKernel encodeBlock = toNul ? with.encodeToNul : with.encode;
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

}  // namespace

// The newest vector path that this processor runs.
VectorPath processorPath() {
#if defined(__x86_64__)
  static const VectorPath path = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")) {
      return VectorPath::kAVX512;
    }
    if (__builtin_cpu_supports("avx2")) return VectorPath::kAVX2;
    if (__builtin_cpu_supports("ssse3")) return VectorPath::kSSSE3;
    return VectorPath::kSSE2;
  }();
  return path;
#else
  return VectorPath::kSSE2;
#endif
}

void readForcedPathFrom(const std::atomic<VectorPath (*)()>* entry) {
  g_forced.store(entry, std::memory_order_relaxed);
}

extern constexpr DecodeTables kDecodeTables = makeDecodeTables();
extern constexpr EncodeTables kEncodeTables = makeEncodeTables();

bool utf8ToUTF16(const char* text, std::size_t length, std::wstring& out) {
  const Kernels& with = kernels();
  if (length < kShortText) {
    if (with.decodeShort(reinterpret_cast<const unsigned char*>(text), length, out)) return true;
    out.clear();
    return false;
  }
  // Never more units than bytes, so the string is given its room once.
  const std::size_t most = length + kDecodeEndSlack;
  if (out.capacity() < most) {
    out.clear();
    out.reserve(most);
  }
  const unsigned char* const start = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* in = start;
  const unsigned char* const end = start + length;
  std::size_t written = 0;
  while (in < end) {
    const std::size_t block = std::min<std::size_t>(kBlock, end - in);
    wchar_t* const base =
        roomIn(out, written, written + roomFor(block, end - in, 1, kDecodeEndSlack), most) -
        written;
    wchar_t* to = base + written;
    if (!with.decode(start, in, in + block, end, to)) {
      out.clear();
      return false;
    }
    written = static_cast<std::size_t>(to - base);
  }
  out.resize(written);
  return true;
}

namespace {

// A short text (length < kShortText) encoded with encodeShort into out.
using ShortEncodeKernel = Encoded (*)(const wchar_t* in, std::size_t length, std::string& out,
                                      const wchar_t** at);

Encoded encodeShortInto(const wchar_t* in, std::size_t length, ShortEncodeKernel encodeShort,
                        std::string& out, const wchar_t** at) {
  const Encoded result = encodeShort(in, length, out, at);
  if (result == Encoded::kMalformed) out.clear();
  return result;
}

}  // namespace

// The string is given the result's size at once, with no call where it shrinks; where it
// grows, the standard string writes the elements it adds (it has no way to grow without), and
// they are written again by the kernel.
template <typename Char>
Char* sizeOf(std::basic_string<Char>& out, std::size_t count) {
  if (count <= out.size()) {
    out.erase(count);
  } else {
    out.append(count - out.size(), Char());
  }
  return &out[0];
}

wchar_t* sizeFor(std::wstring& out, std::size_t count) { return sizeOf(out, count); }

char* sizeFor(std::string& out, std::size_t count) { return sizeOf(out, count); }

bool utf16ToUTF8(const wchar_t* in, std::size_t length, std::string& out) {
  const Kernels& with = kernels();
  const wchar_t* at;
  if (length < kShortText) {
    return encodeShortInto(in, length, with.encodeShort, out, &at) != Encoded::kMalformed;
  }
  return encodeInto(in, length, with.encode, out, &at) != Encoded::kMalformed;
}

bool utf16ToUTF8UpToNul(const wchar_t* in, std::size_t length, std::string& out) {
  const Kernels& with = kernels();
  const wchar_t* at;
  if (length < kShortText) {
    return encodeShortInto(in, length, with.encodeShortToNul, out, &at) != Encoded::kMalformed;
  }
  return encodeInto(in, length, with.encodeToNul, out, &at) != Encoded::kMalformed;
}

bool utf16ToUTF8UpToNulOfValidText(const wchar_t* in, std::size_t length, std::string& out) {
  const Kernels& with = kernels();
  const wchar_t* nul;
  const Encoded result = length < kShortText
                             ? encodeShortInto(in, length, with.encodeShortToNul, out, &nul)
                             : encodeInto(in, length, with.encodeToNul, out, &nul);
  if (result == Encoded::kMalformed) return false;
  if (result == Encoded::kNul) {
    // What follows the NUL is only checked.
    const wchar_t* const end = in + length;
    if (!encodeThroughBuffer(with, nul + 1, static_cast<std::size_t>(end - nul - 1), false,
                             [](const char*, std::size_t) { return true; })) {
      out.clear();
      return false;
    }
  }
  return true;
}

std::size_t utf16ToUTF8Into(const wchar_t* in, std::size_t length, char* out,
                            std::size_t capacity) {
  if (in == nullptr) return 0;
  const Kernels& with = kernels();
  std::size_t total = 0;
  bool ok;
  if (out == nullptr) {
    ok = encodeThroughBuffer(with, in, length, false, [&total](const char*, std::size_t count) {
      total += count;
      return true;
    });
  } else {
    ok = encodeThroughBuffer(with, in, length, false, [&](const char* bytes, std::size_t count) {
      if (count > capacity - total) return false;
      std::memcpy(out + total, bytes, count);
      total += count;
      return true;
    });
  }
  return ok ? total : 0;
}

}  // namespace srmcodec
