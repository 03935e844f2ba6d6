// Conversion throughput of CWideString between UTF-8 and UTF-16, beside ICU (when built with
// it) and glibc's iconv on the same texts: ASCII, mostly-ASCII prose with an accented letter
// now and then, a random mix of words in Latin, accented Latin, Cyrillic, CJK and emoji, and
// CJK alone. Every case counts the bytes of the 1 MiB UTF-8 text, so the rates compare directly.
//
//   bench/text_bench --benchmark_filter=Narrow   (or Wide, ICU, Iconv)
//   bench/text_bench --vector_path=ssse3         (an older path of the codec than the best)
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/overrides.h"
#include "srm/text.h"

#if defined(SRM_BENCH_WITH_ICU)
#include <unicode/ustring.h>
#endif

namespace {

constexpr std::size_t kTextSize = 1 << 20;

// The kinds of text, each made afresh from a seeded random generator: words of random length
// and letters, so that no step of a converter sees the same pattern again and again.
enum Kind { kASCII, kProse, kMixed, kCJK, kKinds };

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

class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed) : random_(seed) {}

  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool oneIn(int n) { return between(1, n) == 1; }

  std::uint32_t asciiLetter() {
    return static_cast<std::uint32_t>(oneIn(12) ? between('A', 'Z') : between('a', 'z'));
  }
  // A letter of Latin-1 or Latin Extended-A: two bytes in UTF-8.
  std::uint32_t accentedLetter() {
    static const std::uint32_t kFirst[] = {0xC0, 0xD8, 0xE0, 0xF8, 0x100};
    static const std::uint32_t kLast[] = {0xD6, 0xDF, 0xF6, 0xFF, 0x17F};
    const int range = between(0, 4);
    return static_cast<std::uint32_t>(between(kFirst[range], kLast[range]));
  }
  std::uint32_t cyrillicLetter() { return static_cast<std::uint32_t>(between(0x410, 0x44F)); }
  std::uint32_t ideograph() { return static_cast<std::uint32_t>(between(0x4E00, 0x9FFF)); }
  std::uint32_t emoji() {
    return static_cast<std::uint32_t>(oneIn(2) ? between(0x1F300, 0x1F5FF)
                                               : between(0x1F600, 0x1F64F));
  }

  // Between words: mostly a space, at times punctuation or a line break.
  void separator(std::string& text) {
    const int what = between(1, 20);
    if (what == 1)
      text += ", ";
    else if (what == 2)
      text += ". ";
    else if (what == 3)
      text += '\n';
    else
      text += ' ';
  }

 private:
  std::mt19937 random_;
};

std::string makeText(Kind kind) {
  TextMaker make(1234 + kind);
  std::string text;
  while (text.size() <= kTextSize) {
    switch (kind) {
      case kASCII:
        for (int n = make.between(1, 12); n > 0; --n) {
          appendUTF8(text, make.oneIn(15) ? static_cast<std::uint32_t>(make.between('0', '9'))
                                          : make.asciiLetter());
        }
        make.separator(text);
        break;
      case kProse:
        // An accented letter every couple of dozen characters.
        for (int n = make.between(1, 12); n > 0; --n) {
          appendUTF8(text, make.oneIn(24) ? make.accentedLetter() : make.asciiLetter());
        }
        make.separator(text);
        break;
      case kMixed: {
        const int script = make.between(0, 4);
        const int letters = script >= 3 ? make.between(1, 4) : make.between(1, 10);
        for (int n = letters; n > 0; --n) {
          std::uint32_t c = 0;
          switch (script) {
            case 0:
              c = make.asciiLetter();
              break;
            case 1:
              c = make.oneIn(3) ? make.accentedLetter() : make.asciiLetter();
              break;
            case 2:
              c = make.cyrillicLetter();
              break;
            case 3:
              c = make.ideograph();
              break;
            default:
              c = make.emoji();
              break;
          }
          appendUTF8(text, c);
        }
        make.separator(text);
        break;
      }
      default:
        // Ideographs with the ideographic comma and full stop now and then, no spaces.
        for (int n = make.between(4, 30); n > 0; --n) appendUTF8(text, make.ideograph());
        appendUTF8(text, make.oneIn(3) ? 0x3002 : 0xFF0C);
        break;
    }
  }
  // Cut at the last whole character within kTextSize and padded with spaces to the size.
  std::size_t end = kTextSize;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text.resize(kTextSize, ' ');
  return text;
}

const std::string& textOf(int kind) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int k = 0; k < kKinds; ++k) all.push_back(makeText(static_cast<Kind>(k)));
    return all;
  }();
  return texts[static_cast<std::size_t>(kind)];
}

const std::wstring& wideOf(int kind) {
  static const std::vector<std::wstring> texts = [] {
    std::vector<std::wstring> all;
    for (int k = 0; k < kKinds; ++k) {
      const CWideString value(textOf(k));
      if (!value.initialized()) throw std::runtime_error("text did not convert");
      all.push_back(value.wString());
    }
    return all;
  }();
  return texts[static_cast<std::size_t>(kind)];
}

// The same UTF-16 in 16-bit units, for ICU and iconv.
const std::u16string& utf16Of(int kind) {
  static const std::vector<std::u16string> texts = [] {
    std::vector<std::u16string> all;
    for (int k = 0; k < kKinds; ++k) all.emplace_back(wideOf(k).begin(), wideOf(k).end());
    return all;
  }();
  return texts[static_cast<std::size_t>(kind)];
}

void setRate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}

void BM_CWideStringFromNarrow(benchmark::State& state, int kind) {
  const std::string& text = textOf(kind);
  for (auto _ : state) {
    CWideString value(text);
    benchmark::DoNotOptimize(value.wString().data());
  }
  setRate(state);
}

void BM_CWideStringFromWide(benchmark::State& state, int kind) {
  const std::wstring& text = wideOf(kind);
  for (auto _ : state) {
    CWideString value(text);
    benchmark::DoNotOptimize(value.aString().data());
  }
  setRate(state);
}

// Sets an existing value again, which keeps the memory of its two forms.
void BM_CWideStringSetNarrow(benchmark::State& state, int kind) {
  const std::string& text = textOf(kind);
  CWideString value;
  for (auto _ : state) {
    value.set(text);
    benchmark::DoNotOptimize(value.wString().data());
  }
  setRate(state);
}

void BM_CWideStringSetWide(benchmark::State& state, int kind) {
  const std::wstring& text = wideOf(kind);
  CWideString value;
  for (auto _ : state) {
    value.set(text);
    benchmark::DoNotOptimize(value.aString().data());
  }
  setRate(state);
}

#if defined(SRM_BENCH_WITH_ICU)
void BM_ICUFromUTF8(benchmark::State& state, int kind) {
  const std::string& text = textOf(kind);
  std::vector<UChar> out(text.size());
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) state.SkipWithError("u_strFromUTF8 failed");
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state);
}

void BM_ICUToUTF8(benchmark::State& state, int kind) {
  const std::u16string& text = utf16Of(kind);
  std::vector<char> out(kTextSize + 16);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
                reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                &status);
    if (U_FAILURE(status)) state.SkipWithError("u_strToUTF8 failed");
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state);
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

}  // namespace

#define SRM_TEXT_BENCHMARK(name)          \
  BENCHMARK_CAPTURE(name, ascii, kASCII); \
  BENCHMARK_CAPTURE(name, prose, kProse); \
  BENCHMARK_CAPTURE(name, mixed, kMixed); \
  BENCHMARK_CAPTURE(name, cjk, kCJK)

SRM_TEXT_BENCHMARK(BM_CWideStringFromNarrow);
SRM_TEXT_BENCHMARK(BM_CWideStringSetNarrow);
#if defined(SRM_BENCH_WITH_ICU)
SRM_TEXT_BENCHMARK(BM_ICUFromUTF8);
#endif
SRM_TEXT_BENCHMARK(BM_IconvFromUTF8);
SRM_TEXT_BENCHMARK(BM_CWideStringFromWide);
SRM_TEXT_BENCHMARK(BM_CWideStringSetWide);
#if defined(SRM_BENCH_WITH_ICU)
SRM_TEXT_BENCHMARK(BM_ICUToUTF8);
#endif
SRM_TEXT_BENCHMARK(BM_IconvToUTF8);

// --vector_path=sse2|ssse3|avx2 measures an older path of the codec than the processor's best.
int main(int argc, char** argv) {
  static srmos::VectorPath forced = srmos::VectorPath::kAVX2;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string flag = "--vector_path=";
    if (arg.compare(0, flag.size(), flag) != 0) {
      args.push_back(argv[i]);
      continue;
    }
    const std::string name = arg.substr(flag.size());
    if (name == "sse2") {
      forced = srmos::VectorPath::kSSE2;
    } else if (name == "ssse3") {
      forced = srmos::VectorPath::kSSSE3;
    } else if (name != "avx2") {
      std::fprintf(stderr, "unknown vector path %s\n", name.c_str());
      return 1;
    }
    if (forced > srmos::vectorPath()) {
      std::fprintf(stderr, "this processor lacks the vector path %s\n", name.c_str());
      return 1;
    }
    srmos::overrides().vectorPath = [] { return forced; };
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
