// Conversion throughput of CWideString between UTF-8 and UTF-16, beside ICU (when built with
// it) and glibc's iconv on the same texts. Every case counts the bytes of the 1 MiB UTF-8
// text, so the rates compare directly.
//
//   bench/text_bench --benchmark_filter=Narrow   (or Wide, ICU, Iconv)
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "srm/text.h"

#if defined(SRM_BENCH_WITH_ICU)
#include <unicode/ustring.h>
#endif

namespace {

constexpr std::size_t kTextSize = 1 << 20;

// Words of four scripts: Latin, Cyrillic, CJK and characters beyond U+FFFF.
const char* const kWords[][4] = {
    {"storage", "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5",
     "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93", "\xF0\x9F\x98\x80\xF0\x9F\x93\x81"},
    {"caf\xC3\xA9", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", "\xE6\x96\x87\xE4\xBB\xB6",
     "\xF0\xA0\x80\x80\xF0\xA0\x80\x81\xF0\xA0\x80\x82"},
    {"resource", "\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80",
     "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8", "\xF0\x9D\x90\x80\xF0\x9D\x90\x81"},
};

// Cuts at the last whole character within kTextSize and pads with spaces to the size.
std::string fitted(std::string text) {
  std::size_t end = kTextSize;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text.resize(kTextSize, ' ');
  return text;
}

const std::string& asciiText() {
  static const std::string text = [] {
    std::string t;
    while (t.size() <= kTextSize) t += "The quick brown fox jumps over the lazy dog 0123456789. ";
    return fitted(t);
  }();
  return text;
}

// The script changes with every word.
const std::string& mixedText() {
  static const std::string text = [] {
    std::string t;
    for (std::size_t i = 0; t.size() <= kTextSize; ++i) {
      t += kWords[(i / 4) % 3][i % 4];
      t += ' ';
    }
    return fitted(t);
  }();
  return text;
}

const std::string& textOf(int which) { return which == 0 ? asciiText() : mixedText(); }

const std::wstring& wideOf(int which) {
  static const std::wstring ascii = CWideString(asciiText()).wString();
  static const std::wstring mixed = CWideString(mixedText()).wString();
  if ((which == 0 ? ascii : mixed).empty()) throw std::runtime_error("text did not convert");
  return which == 0 ? ascii : mixed;
}

// The same UTF-16 in 16-bit units, for ICU and iconv.
const std::u16string& utf16Of(int which) {
  static const auto narrowed = [](const std::wstring& wide) {
    return std::u16string(wide.begin(), wide.end());
  };
  static const std::u16string ascii = narrowed(wideOf(0));
  static const std::u16string mixed = narrowed(wideOf(1));
  return which == 0 ? ascii : mixed;
}

void setRate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}

void BM_CWideStringFromNarrow(benchmark::State& state, int which) {
  const std::string& text = textOf(which);
  for (auto _ : state) {
    CWideString value(text);
    benchmark::DoNotOptimize(value.wString().data());
  }
  setRate(state);
}

void BM_CWideStringFromWide(benchmark::State& state, int which) {
  const std::wstring& text = wideOf(which);
  for (auto _ : state) {
    CWideString value(text);
    benchmark::DoNotOptimize(value.aString().data());
  }
  setRate(state);
}

// Sets an existing value again, which keeps the memory of its two forms.
void BM_CWideStringSetNarrow(benchmark::State& state, int which) {
  const std::string& text = textOf(which);
  CWideString value;
  for (auto _ : state) {
    value.set(text);
    benchmark::DoNotOptimize(value.wString().data());
  }
  setRate(state);
}

void BM_CWideStringSetWide(benchmark::State& state, int which) {
  const std::wstring& text = wideOf(which);
  CWideString value;
  for (auto _ : state) {
    value.set(text);
    benchmark::DoNotOptimize(value.aString().data());
  }
  setRate(state);
}

#if defined(SRM_BENCH_WITH_ICU)
void BM_ICUFromUTF8(benchmark::State& state, int which) {
  const std::string& text = textOf(which);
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

void BM_ICUToUTF8(benchmark::State& state, int which) {
  const std::u16string& text = utf16Of(which);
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

void BM_IconvFromUTF8(benchmark::State& state, int which) {
  const std::string& text = textOf(which);
  std::vector<char> out(2 * text.size() + 16);
  iconvWhole(state, "UTF-16LE", "UTF-8", text.data(), text.size(), out.data(), out.size());
}

void BM_IconvToUTF8(benchmark::State& state, int which) {
  const std::u16string& text = utf16Of(which);
  std::vector<char> out(kTextSize + 16);
  iconvWhole(state, "UTF-8", "UTF-16LE", reinterpret_cast<const char*>(text.data()),
             2 * text.size(), out.data(), out.size());
}

}  // namespace

#define SRM_TEXT_BENCHMARK(name)     \
  BENCHMARK_CAPTURE(name, ascii, 0); \
  BENCHMARK_CAPTURE(name, mixed, 1)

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

BENCHMARK_MAIN();
