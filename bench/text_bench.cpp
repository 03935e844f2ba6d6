// Conversion speed of the text codec between UTF-8 and UTF-16, beside ICU (when built with it),
// simdutf (when the build is pointed at one with -DSRM_SIMDUTF_DIR) and glibc's iconv, on the
// same texts, each made at random per script: ASCII, Latin with accented letters, Cyrillic,
// Greek, Arabic, CJK, emoji, and a random mix of characters of 1 to 4 bytes.
//
// The codec's rows are measured on each vector path named by --vector_paths (by default AVX2
// and every newer path the processor has, else its best), forced through the OS layer's
// override table: BM_CodecFromUTF8/avx2/cyrillic. simdutf's rows are measured with each of its
// x86 kernels that the processor runs, chosen by name: haswell (AVX2) and icelake (AVX-512),
// converting into and out of 32-bit code points, the form closest to the codec's 32-bit wide
// units.
//
// Long texts: 1 MiB of UTF-8 of each kind, converted whole by the codec's converters into a
// reused string (Codec...), by CWideString::set into a reused value (Set..., on the best path),
// and by the others into buffers large enough; beside ASCII, the vector widening copy of its
// bytes into 32-bit units (the limit for that output). Every case counts the bytes of the
// UTF-8 text, so the rates compare directly.
//
// Short texts: sets of 16384 texts, ASCII or of random scripts, of random lengths from 16 to 80
// bytes (/random) or all of 16, 32, 48, 64 or 80 bytes, each converted on its own through
// CWideString's setters into a reused value (ShortSetNarrow, ShortSetWide), and by ICU and
// simdutf into a reused buffer. One iteration converts the whole set.
//
// Read each pair as a ratio within one run, for instance:
//   bench/text_bench --benchmark_filter='Short' --benchmark_repetitions=7
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//   bench/text_bench --vector_paths=sse2,ssse3     (older paths of the codec)
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/vectorpath.h"
#include "host/utf8.h"
#include "os/os.h"
#include "os/overrides.h"
#include "srm/text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(SRM_BENCH_WITH_ICU)
#include <unicode/ustring.h>
#endif
#if defined(SRM_BENCH_WITH_SIMDUTF)
#include <simdutf.h>
#endif

namespace {

constexpr std::size_t kTextSize = 1 << 20;
constexpr std::size_t kShortTexts = 16384;
constexpr std::size_t kShortest = 16;
constexpr std::size_t kLongest = 80;

enum Kind { kASCII, kLatin, kCyrillic, kGreek, kArabic, kCJK, kEmoji, kMixed, kKinds };

void appendUTF8(std::string& text, std::uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Words of random length and letters of one kind, so that no step of a converter sees the same
// pattern again and again.
class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed) : random_(seed) {}

  std::uint32_t between(std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random_);
  }
  bool oneIn(std::uint32_t n) { return between(1, n) == 1; }

  // One word of the kind and what follows it.
  void word(Kind kind, std::string& text) {
    switch (kind) {
      case kASCII:
        for (std::uint32_t n = between(1, 12); n > 0; --n) {
          appendUTF8(text, oneIn(15) ? between('0', '9') : asciiLetter());
        }
        separator(text);
        break;
      case kLatin:
        // An accented letter about every eighth, as in French, Czech or Polish.
        for (std::uint32_t n = between(1, 12); n > 0; --n) {
          appendUTF8(text, oneIn(8) ? accentedLetter() : asciiLetter());
        }
        separator(text);
        break;
      case kCyrillic:
        appendUTF8(text, oneIn(6) ? between(0x410, 0x42F) : between(0x430, 0x44F));
        for (std::uint32_t n = between(0, 10); n > 0; --n) {
          appendUTF8(text, oneIn(40) ? 0x451 : between(0x430, 0x44F));
        }
        separator(text);
        break;
      case kGreek:
        appendUTF8(text, oneIn(6) ? greekCapital() : greekSmall());
        for (std::uint32_t n = between(0, 10); n > 0; --n) appendUTF8(text, greekSmall());
        separator(text);
        break;
      case kArabic:
        for (std::uint32_t n = between(1, 9); n > 0; --n) {
          appendUTF8(text, between(0x628, 0x64A));
          if (oneIn(5)) appendUTF8(text, between(0x64B, 0x652));  // a vowel mark
        }
        if (oneIn(12)) appendUTF8(text, 0x60C);  // the Arabic comma
        separator(text);
        break;
      case kCJK:
        // Ideographs with kana now and then, the ideographic comma and full stop, no spaces.
        for (std::uint32_t n = between(4, 30); n > 0; --n) {
          appendUTF8(text, oneIn(5) ? between(0x3041, 0x3096) : between(0x4E00, 0x9FFF));
        }
        appendUTF8(text, oneIn(3) ? 0x3002 : 0x3001);
        break;
      case kEmoji:
        // A few emoji, at times joined or with a variation selector, between spaces.
        for (std::uint32_t n = between(1, 4); n > 0; --n) {
          appendUTF8(text, emoji());
          if (oneIn(8)) appendUTF8(text, 0xFE0F);
          if (n > 1 && oneIn(8)) appendUTF8(text, 0x200D);
        }
        text += ' ';
        break;
      default:
        // Characters of 1 to 4 bytes in random order, each length as likely.
        for (std::uint32_t n = between(1, 12); n > 0; --n) {
          switch (between(1, 4)) {
            case 1:
              appendUTF8(text, between(0x21, 0x7E));
              break;
            case 2:
              appendUTF8(text, between(0x80, 0x7FF));
              break;
            case 3: {
              std::uint32_t c = between(0x800, 0xFFFF - 0x800);
              appendUTF8(text, c >= 0xD800 ? c + 0x800 : c);
              break;
            }
            default:
              appendUTF8(text, between(0x10000, 0x10FFFF));
              break;
          }
        }
        text += ' ';
        break;
    }
  }

 private:
  std::uint32_t asciiLetter() { return oneIn(12) ? between('A', 'Z') : between('a', 'z'); }
  // A letter of Latin-1 or Latin Extended-A: two bytes in UTF-8.
  std::uint32_t accentedLetter() {
    static const std::uint32_t kFirst[] = {0xC0, 0xD8, 0xE0, 0xF8, 0x100};
    static const std::uint32_t kLast[] = {0xD6, 0xDF, 0xF6, 0xFF, 0x17F};
    const std::uint32_t range = between(0, 4);
    return between(kFirst[range], kLast[range]);
  }
  std::uint32_t greekSmall() {
    if (oneIn(10)) return oneIn(2) ? between(0x3AC, 0x3AF) : between(0x3CC, 0x3CE);  // tonos
    return between(0x3B1, 0x3C9);
  }
  std::uint32_t greekCapital() {
    const std::uint32_t c = between(0x391, 0x3A8);
    return c == 0x3A2 ? 0x3A3 : c;
  }
  std::uint32_t emoji() {
    switch (between(0, 3)) {
      case 0:
        return between(0x1F300, 0x1F5FF);
      case 1:
        return between(0x1F600, 0x1F64F);
      case 2:
        return between(0x1F680, 0x1F6FF);
      default:
        return between(0x1F900, 0x1F9FF);
    }
  }
  // Between words: mostly a space, at times punctuation or a line break.
  void separator(std::string& text) {
    const std::uint32_t what = between(1, 20);
    if (what == 1) {
      text += ", ";
    } else if (what == 2) {
      text += ". ";
    } else if (what == 3) {
      text += '\n';
    } else {
      text += ' ';
    }
  }

  std::mt19937 random_;
};

// Cut to the last whole character within size bytes.
void cutToCharacter(std::string& text, std::size_t size) {
  std::size_t end = std::min(size, text.size());
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  text.resize(end);
}

std::string makeLongText(Kind kind) {
  TextMaker make(1234 + kind);
  std::string text;
  while (text.size() <= kTextSize) make.word(kind, text);
  cutToCharacter(text, kTextSize);
  text.resize(kTextSize, ' ');
  return text;
}

const std::string& textOf(int kind) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int k = 0; k < kKinds; ++k) all.push_back(makeLongText(static_cast<Kind>(k)));
    return all;
  }();
  return texts[static_cast<std::size_t>(kind)];
}

std::wstring wideFrom(const std::string& text) {
  const CWideString value(text);
  if (!value.initialized()) throw std::runtime_error("a benchmark text did not convert");
  return value.wString();
}

// The UTF-16 units in 16-bit form, for ICU and iconv, and the code points, for simdutf.
std::u16string utf16From(const std::wstring& wide) { return {wide.begin(), wide.end()}; }

std::u32string codePointsFrom(const std::wstring& wide) {
  std::u32string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint32_t>(wide[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size()) {
      out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) +
                                   (static_cast<std::uint32_t>(wide[++i]) - 0xDC00));
    } else {
      out += static_cast<char32_t>(unit);
    }
  }
  return out;
}

const std::wstring& wideOf(int kind) {
  static const std::vector<std::wstring> texts = [] {
    std::vector<std::wstring> all;
    for (int k = 0; k < kKinds; ++k) all.push_back(wideFrom(textOf(k)));
    return all;
  }();
  return texts[static_cast<std::size_t>(kind)];
}

const std::u16string& utf16Of(int kind) {
  static const std::vector<std::u16string> texts = [] {
    std::vector<std::u16string> all;
    for (int k = 0; k < kKinds; ++k) all.push_back(utf16From(wideOf(k)));
    return all;
  }();
  return texts[static_cast<std::size_t>(kind)];
}

void setRate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}

// ---- Short texts --------------------------------------------------------------------------

// The short texts of one set in every form, made once.
struct ShortTexts {
  std::vector<std::string> narrow;
  std::vector<std::wstring> wide;
  std::vector<std::u16string> utf16;
  std::vector<std::u32string> codePoints;
  std::size_t bytes = 0;
};

enum ShortSet { kShortASCII, kShortScripts, kShortSets };

// The lengths of the short sets: random ones (0), or all texts of one length.
constexpr std::size_t kShortLengths[] = {0, 16, 32, 48, 64, 80};
constexpr std::size_t kShortLengthCount = sizeof kShortLengths / sizeof kShortLengths[0];

// Each form's texts are made one after the other, so that they lie together in memory, as the
// recent texts of a program do. A set is larger than a branch predictor can learn: a converter
// whose loop branches on each character learns a set of 2048 texts that comes again and again,
// and then runs on it about twice as fast as on texts it has not seen (ICU's time on 16-byte texts
// of mixed scripts halves), which no program's texts give it. From 16384 texts on, its times stay
// as they are, and the narrow and UTF-16 forms of a set of one length stay in the processor's
// second-level cache.
// A text cut to a whole character short of its length is filled up with spaces.
ShortTexts makeShortTexts(ShortSet set, std::size_t fixedLength) {
  TextMaker make(777 + set + static_cast<std::uint32_t>(fixedLength));
  ShortTexts texts;
  texts.narrow.reserve(kShortTexts);
  for (std::size_t i = 0; i < kShortTexts; ++i) {
    const Kind kind = set == kShortASCII ? kASCII : static_cast<Kind>(make.between(kLatin, kMixed));
    const std::size_t length = fixedLength != 0 ? fixedLength : make.between(kShortest, kLongest);
    std::string text;
    while (text.size() < length) make.word(kind, text);
    cutToCharacter(text, length);
    while (text.size() < std::max(kShortest, fixedLength)) text += ' ';
    texts.bytes += text.size();
    texts.narrow.push_back(std::move(text));
  }
  for (const std::string& text : texts.narrow) texts.wide.push_back(wideFrom(text));
  for (const std::wstring& text : texts.wide) texts.utf16.push_back(utf16From(text));
  for (const std::wstring& text : texts.wide) texts.codePoints.push_back(codePointsFrom(text));
  return texts;
}

// The set of the kind and the length at kShortLengths[lengthIndex], made at first use.
const ShortTexts& shortTexts(int set, std::size_t lengthIndex) {
  static std::vector<ShortTexts> sets[kShortSets][kShortLengthCount];
  std::vector<ShortTexts>& slot = sets[set][lengthIndex];
  if (slot.empty()) {
    slot.push_back(makeShortTexts(static_cast<ShortSet>(set), kShortLengths[lengthIndex]));
  }
  return slot.front();
}

void setShortRate(benchmark::State& state, const ShortTexts& texts) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts.bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.narrow.size()));
}

// ---- The conversions ----------------------------------------------------------------------
//
// Each converts one text into out, which is kept from one conversion to the next, and answers
// false when it fails: CWideString::set into a reused value (which keeps a copy of the text it
// is given), the codec's converters as set calls them, fromUTF16ToUTF8, ICU and simdutf into
// buffers large enough.

bool setNarrow(const std::string& text, CWideString& value) {
  value.set(text);
  return value.initialized();
}

bool setWide(const std::wstring& text, CWideString& value) {
  value.set(text);
  return value.initialized();
}

bool codecFromUTF8(const std::string& text, std::wstring& out) {
  return UTF8String2WideChar(out, text) != 0;
}

bool codecToUTF8(const std::wstring& text, std::string& out) {
  return WideChar2UTF8String(text, out) != 0;
}

// fromUTF16ToUTF8's output and the error record it is given (and never writes).
struct FromUTF16Out {
  std::string text;
  SRMErrorTraits error;
};

bool viaFromUTF16ToUTF8(const std::wstring& text, FromUTF16Out& out) {
  return fromUTF16ToUTF8(text, out.text, out.error);
}

#if defined(SRM_BENCH_WITH_ICU)
bool icuFromUTF8(const std::string& text, std::vector<UChar>& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  return !U_FAILURE(status);
}

bool icuToUTF8(const std::u16string& text, std::vector<char>& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
              reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
              &status);
  return !U_FAILURE(status);
}
#endif

#if defined(SRM_BENCH_WITH_SIMDUTF)
// A buffer and the simdutf kernels that convert into it.
template <typename Unit>
struct SimdutfOut {
  const simdutf::implementation* kernels;
  std::vector<Unit> buffer;
};

bool simdutfFromUTF8(const std::string& text, SimdutfOut<char32_t>& out) {
  return out.kernels->convert_utf8_to_utf32(text.data(), text.size(), out.buffer.data()) != 0;
}

bool simdutfToUTF8(const std::u32string& text, SimdutfOut<char>& out) {
  return out.kernels->convert_utf32_to_utf8(text.data(), text.size(), out.buffer.data()) != 0;
}

// simdutf's x86 kernels that the processor runs, by name.
std::vector<const simdutf::implementation*> simdutfKernels() {
  std::vector<const simdutf::implementation*> all;
  for (const char* name : {"haswell", "icelake"}) {
    const simdutf::implementation* kernels = simdutf::get_available_implementations()[name];
    if (kernels != nullptr && kernels->supported_by_runtime_system()) all.push_back(kernels);
  }
  return all;
}
#endif

// ---- The codec's vector paths -------------------------------------------------------------

srmos::VectorPath g_path = srmos::VectorPath::kSSE2;

srmos::VectorPath forcedPath() { return g_path; }

// The processor's best path, read before any is forced.
const srmos::VectorPath kBestPath = srmos::vectorPath();

// The codec takes the path from here on, until another is taken: the processor's best as
// callers get it, with no override; an older one forced through the override table.
void takePath(srmos::VectorPath path) {
  g_path = path;
  srmos::overrides().vectorPath = path == kBestPath ? nullptr : forcedPath;
}

struct PathName {
  srmos::VectorPath path;
  const char* name;
};

constexpr PathName kPathNames[] = {{srmos::VectorPath::kSSE2, "sse2"},
                                   {srmos::VectorPath::kSSSE3, "ssse3"},
                                   {srmos::VectorPath::kAVX2, "avx2"},
                                   {srmos::VectorPath::kAVX512, "avx512"}};

const char* pathName(srmos::VectorPath path) {
  for (const PathName& entry : kPathNames) {
    if (entry.path == path) return entry.name;
  }
  return "unknown";
}

// ---- The measurements ---------------------------------------------------------------------

// Each short text of the set converted on its own, in turn, per iteration.
template <auto convert, typename Text, typename Out>
void convertShortTexts(benchmark::State& state, const ShortTexts& set,
                       const std::vector<Text>& texts, Out& out) {
  for (auto _ : state) {
    for (const Text& text : texts) {
      if (!convert(text, out)) state.SkipWithError("a short text did not convert");
      benchmark::DoNotOptimize(&out);
    }
  }
  setShortRate(state, set);
}

// The long text converted whole per iteration.
template <auto convert, typename Text, typename Out>
void convertLongText(benchmark::State& state, const Text& text, Out& out) {
  for (auto _ : state) {
    if (!convert(text, out)) state.SkipWithError("the text did not convert");
    benchmark::DoNotOptimize(&out);
  }
  setRate(state);
}

#if defined(SRM_BENCH_WITH_SIMDUTF)
// The code points of each long text, for simdutf.
const std::u32string& codePointsOf(int kind) {
  static const std::vector<std::u32string> texts = [] {
    std::vector<std::u32string> all;
    for (int k = 0; k < kKinds; ++k) all.push_back(codePointsFrom(wideOf(k)));
    return all;
  }();
  return texts[static_cast<std::size_t>(kind)];
}
#endif

// One iconv conversion of a whole buffer into a buffer large enough.
void iconvWhole(benchmark::State& state, const char* to, const char* from, const char* in,
                std::size_t inSize, char* out, std::size_t outSize) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    char* inPtr = const_cast<char*>(in);
    std::size_t inLeft = inSize;
    char* outPtr = out;
    std::size_t outLeft = outSize;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      state.SkipWithError("iconv failed");
    }
    benchmark::DoNotOptimize(out);
  }
  iconv_close(cd);
  setRate(state);
}

void BM_IconvFromUTF8(benchmark::State& state, int kind) {
  const std::string& text = textOf(kind);
  std::vector<char> out(2 * text.size() + 16);
  iconvWhole(state, "UTF-16LE", "UTF-8", text.data(), text.size(), out.data(), out.size());
}

void BM_IconvToUTF8(benchmark::State& state, int kind) {
  const std::u16string& text = utf16Of(kind);
  std::vector<char> out(kTextSize + 16);
  iconvWhole(state, "UTF-8", "UTF-16LE", reinterpret_cast<const char*>(text.data()),
             2 * text.size(), out.data(), out.size());
}

#if defined(__x86_64__)
// The limit for decoding ASCII into 32-bit units: its bytes widened into a reused buffer, 16 per
// step with AVX2, without a look at what they are.
[[gnu::target("avx2")]] void widenBytes(const unsigned char* in, std::size_t size, wchar_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvtepu8_epi32(bytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8),
                        _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
  }
  for (; i < size; ++i) out[i] = static_cast<wchar_t>(in[i]);
}

void BM_WideningCopyASCII(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("this processor lacks AVX2");
    return;
  }
  const std::string& text = textOf(kASCII);
  std::vector<wchar_t> out(text.size());
  for (auto _ : state) {
    widenBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state);
}
BENCHMARK(BM_WideningCopyASCII);
#endif

const char* const kKindNames[kKinds] = {"ascii",  "latin", "cyrillic", "greek",
                                        "arabic", "cjk",   "emoji",    "mixed"};
const char* const kShortSetNames[kShortSets] = {"ascii", "scripts"};

std::string shortLengthName(std::size_t lengthIndex) {
  return kShortLengths[lengthIndex] == 0 ? "random" : std::to_string(kShortLengths[lengthIndex]);
}

// Registers fn(state, args...) under name/<suffix> for every short set, its arguments the set
// and the length's index.
template <typename Fn>
void registerShort(const std::string& name, Fn fn) {
  for (int set = 0; set < kShortSets; ++set) {
    for (std::size_t length = 0; length < kShortLengthCount; ++length) {
      const std::string full = name + "/" + kShortSetNames[set] + "/" + shortLengthName(length);
      benchmark::RegisterBenchmark(full.c_str(), [fn, set, length](benchmark::State& state) {
        fn(state, shortTexts(set, length));
      });
    }
  }
}

// The same for every long text, its argument the kind.
template <typename Fn>
void registerLong(const std::string& name, Fn fn) {
  for (int kind = 0; kind < kKinds; ++kind) {
    const std::string full = name + "/" + kKindNames[kind];
    benchmark::RegisterBenchmark(full.c_str(),
                                 [fn, kind](benchmark::State& state) { fn(state, kind); });
  }
}

// Every case, the codec's on each of the paths.
void registerAll(const std::vector<srmos::VectorPath>& paths) {
  for (const srmos::VectorPath path : paths) {
    const std::string on = std::string("/") + pathName(path);
    registerShort("BM_ShortSetNarrow" + on, [path](benchmark::State& state, const ShortTexts& set) {
      takePath(path);
      CWideString value;
      convertShortTexts<setNarrow>(state, set, set.narrow, value);
    });
    registerShort("BM_ShortSetWide" + on, [path](benchmark::State& state, const ShortTexts& set) {
      takePath(path);
      CWideString value;
      convertShortTexts<setWide>(state, set, set.wide, value);
    });
    // fromUTF16ToUTF8 into a reused string, beside CWideString::set of the same texts.
    registerShort("BM_ShortFromUTF16ToUTF8" + on,
                  [path](benchmark::State& state, const ShortTexts& set) {
                    takePath(path);
                    FromUTF16Out out;
                    convertShortTexts<viaFromUTF16ToUTF8>(state, set, set.wide, out);
                  });
  }
#if defined(SRM_BENCH_WITH_ICU)
  registerShort("BM_ShortICUFromUTF8", [](benchmark::State& state, const ShortTexts& set) {
    std::vector<UChar> out(kLongest + 16);
    convertShortTexts<icuFromUTF8>(state, set, set.narrow, out);
  });
  registerShort("BM_ShortICUToUTF8", [](benchmark::State& state, const ShortTexts& set) {
    std::vector<char> out(4 * kLongest + 16);
    convertShortTexts<icuToUTF8>(state, set, set.utf16, out);
  });
#endif
#if defined(SRM_BENCH_WITH_SIMDUTF)
  for (const simdutf::implementation* kernels : simdutfKernels()) {
    const std::string with = "/" + std::string(kernels->name());
    registerShort("BM_ShortSimdutfFromUTF8" + with,
                  [kernels](benchmark::State& state, const ShortTexts& set) {
                    SimdutfOut<char32_t> out{kernels, std::vector<char32_t>(kLongest + 16)};
                    convertShortTexts<simdutfFromUTF8>(state, set, set.narrow, out);
                  });
    registerShort("BM_ShortSimdutfToUTF8" + with,
                  [kernels](benchmark::State& state, const ShortTexts& set) {
                    SimdutfOut<char> out{kernels, std::vector<char>(4 * kLongest + 16)};
                    convertShortTexts<simdutfToUTF8>(state, set, set.codePoints, out);
                  });
  }
#endif

  for (const srmos::VectorPath path : paths) {
    const std::string on = std::string("/") + pathName(path);
    registerLong("BM_CodecFromUTF8" + on, [path](benchmark::State& state, int kind) {
      takePath(path);
      std::wstring out;
      convertLongText<codecFromUTF8>(state, textOf(kind), out);
    });
    registerLong("BM_CodecToUTF8" + on, [path](benchmark::State& state, int kind) {
      takePath(path);
      std::string out;
      convertLongText<codecToUTF8>(state, wideOf(kind), out);
    });
  }
  // The setters and fromUTF16ToUTF8 on the last path named.
  const srmos::VectorPath last = paths.back();
  registerLong("BM_SetNarrow", [last](benchmark::State& state, int kind) {
    takePath(last);
    CWideString value;
    convertLongText<setNarrow>(state, textOf(kind), value);
  });
  registerLong("BM_SetWide", [last](benchmark::State& state, int kind) {
    takePath(last);
    CWideString value;
    convertLongText<setWide>(state, wideOf(kind), value);
  });
  registerLong("BM_FromUTF16ToUTF8", [last](benchmark::State& state, int kind) {
    takePath(last);
    FromUTF16Out out;
    convertLongText<viaFromUTF16ToUTF8>(state, wideOf(kind), out);
  });
#if defined(SRM_BENCH_WITH_ICU)
  registerLong("BM_ICUFromUTF8", [](benchmark::State& state, int kind) {
    std::vector<UChar> out(kTextSize);
    convertLongText<icuFromUTF8>(state, textOf(kind), out);
  });
  registerLong("BM_ICUToUTF8", [](benchmark::State& state, int kind) {
    std::vector<char> out(kTextSize + 16);
    convertLongText<icuToUTF8>(state, utf16Of(kind), out);
  });
#endif
#if defined(SRM_BENCH_WITH_SIMDUTF)
  for (const simdutf::implementation* kernels : simdutfKernels()) {
    const std::string with = "/" + std::string(kernels->name());
    registerLong("BM_SimdutfFromUTF8" + with, [kernels](benchmark::State& state, int kind) {
      SimdutfOut<char32_t> out{kernels, std::vector<char32_t>(kTextSize)};
      convertLongText<simdutfFromUTF8>(state, textOf(kind), out);
    });
    registerLong("BM_SimdutfToUTF8" + with, [kernels](benchmark::State& state, int kind) {
      SimdutfOut<char> out{kernels, std::vector<char>(kTextSize + 16)};
      convertLongText<simdutfToUTF8>(state, codePointsOf(kind), out);
    });
  }
#endif
  registerLong("BM_IconvFromUTF8", BM_IconvFromUTF8);
  registerLong("BM_IconvToUTF8", BM_IconvToUTF8);
}

// The paths of --vector_paths=a,b,...; by default AVX2 and every newer path the processor has,
// or its best where it has no AVX2. Empty for a name that is none or a path it lacks.
std::vector<srmos::VectorPath> pathsNamed(const std::string& list) {
  std::vector<srmos::VectorPath> paths;
  const srmos::VectorPath best = kBestPath;
  if (list.empty()) {
    for (const PathName& entry : kPathNames) {
      if (entry.path >= srmos::VectorPath::kAVX2 && entry.path <= best) {
        paths.push_back(entry.path);
      }
    }
    if (paths.empty()) paths.push_back(best);
    return paths;
  }
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string name = list.substr(from, comma - from);
    const PathName* found = nullptr;
    for (const PathName& entry : kPathNames) {
      if (name == entry.name) found = &entry;
    }
    if (found == nullptr || found->path > best) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(),
                   found == nullptr ? "no such vector path" : "this processor lacks the path");
      return {};
    }
    paths.push_back(found->path);
    from = comma + 1;
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  std::string list;
  const std::string flag = "--vector_paths=";
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.compare(0, flag.size(), flag) == 0) {
      list = arg.substr(flag.size());
    } else {
      args.push_back(argv[i]);
    }
  }
  const std::vector<srmos::VectorPath> paths = pathsNamed(list);
  if (paths.empty()) return 1;
  registerAll(paths);
  benchmark::AddCustomContext("vector_path", pathName(kBestPath));
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  srmos::resetOverrides();
  return 0;
}
