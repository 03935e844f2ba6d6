// Distinguished names: setDN, depth, getParent and getSubname on names of 16 RDNs and about
// 1 KiB with escaped separators in them, beside a plain count of each text's semicolons
// (wmemchr over the wide text the name holds, memchr over its UTF-8 form). Every case walks
// the same 64 random names in the same order, so the times compare directly.
//
//   bench/dirnames_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
//
// The argument picks the mix: 0 about one escaped character in each RDN, 1 one in seven
// characters.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "srm/dirnames.h"

namespace {

constexpr std::size_t kNames = 64;  // a power of two
constexpr int kRdns = 16;

struct Inputs {
  std::vector<std::wstring> wide;
  std::vector<std::string> narrow;
  std::vector<CBasicX500Name> names;
  double averageUnits = 0;
};

// 64 names of 16 RDNs, each RDN about 60 random characters: letters, digits and punctuation,
// with ';' and '\' mixed in (out of 192 characters, 3 and 2 in mix 0, 16 and 12 in mix 1), so
// that addRDN escapes some in every RDN.
Inputs makeInputs(int mix) {
  static const char kPlain[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.:";
  const int semicolons = mix == 0 ? 3 : 16;
  const int backslashes = semicolons + (mix == 0 ? 2 : 12);
  std::mt19937 random(20240517 + mix);
  std::uniform_int_distribution<int> length(mix == 0 ? 56 : 52, mix == 0 ? 68 : 64);
  std::uniform_int_distribution<int> pick(0, 191);
  std::uniform_int_distribution<std::size_t> plain(0, sizeof kPlain - 2);
  Inputs made;
  std::size_t units = 0;
  for (std::size_t n = 0; n < kNames; ++n) {
    CBasicX500Name name;
    for (int r = 0; r < kRdns; ++r) {
      std::wstring rdn;
      for (int i = length(random); i > 0; --i) {
        const int p = pick(random);
        rdn += p < semicolons    ? L';'
               : p < backslashes ? L'\\'
                                 : static_cast<wchar_t>(kPlain[plain(random)]);
      }
      if (!name.addRDN(rdn)) throw std::runtime_error("addRDN refused");
    }
    if (name.depth() != kRdns) throw std::runtime_error("wrong depth");
    made.wide.push_back(name.wDN());
    made.narrow.push_back(name.aDN());
    made.names.push_back(name);
    units += made.wide.back().size();
  }
  made.averageUnits = static_cast<double>(units) / kNames;
  return made;
}

const Inputs& inputs(const benchmark::State& state) {
  static const Inputs mixes[] = {makeInputs(0), makeInputs(1)};
  return mixes[state.range(0)];
}

void setCounters(benchmark::State& state) { state.counters["units"] = inputs(state).averageUnits; }

std::size_t countWide(const std::wstring& text) {
  std::size_t count = 0;
  const wchar_t* p = text.data();
  const wchar_t* const end = p + text.size();
  while (p < end && (p = std::wmemchr(p, L';', static_cast<std::size_t>(end - p))) != nullptr) {
    ++count;
    ++p;
  }
  return count;
}

std::size_t countNarrow(const std::string& text) {
  std::size_t count = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && (p = static_cast<const char*>(
                         std::memchr(p, ';', static_cast<std::size_t>(end - p)))) != nullptr) {
    ++count;
    ++p;
  }
  return count;
}

void BM_CountWmemchr(benchmark::State& state) {
  const Inputs& in = inputs(state);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(countWide(in.wide[i]));
    i = (i + 1) & (kNames - 1);
  }
  setCounters(state);
}

void BM_CountMemchr(benchmark::State& state) {
  const Inputs& in = inputs(state);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(countNarrow(in.narrow[i]));
    i = (i + 1) & (kNames - 1);
  }
  setCounters(state);
}

// Validation, the depth count, the lock and the copy into a name that keeps its memory.
void BM_SetDN(benchmark::State& state) {
  const Inputs& in = inputs(state);
  CBasicX500Name name;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(name.setDN(in.wide[i]));
    i = (i + 1) & (kNames - 1);
  }
  setCounters(state);
}

void BM_Depth(benchmark::State& state) {
  const Inputs& in = inputs(state);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in.names[i].depth());
    i = (i + 1) & (kNames - 1);
  }
  setCounters(state);
}

void BM_GetParent(benchmark::State& state) {
  const Inputs& in = inputs(state);
  CBasicX500Name out;
  bool isRoot = false;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in.names[i].getParent(out, isRoot));
    i = (i + 1) & (kNames - 1);
  }
  setCounters(state);
}

// Level 1 gives the longest subname: all but the root.
void BM_GetSubname(benchmark::State& state) {
  const Inputs& in = inputs(state);
  CBasicX500Name out;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in.names[i].getSubname(out, 1));
    i = (i + 1) & (kNames - 1);
  }
  setCounters(state);
}

BENCHMARK(BM_CountWmemchr)->Arg(0)->Arg(1);
BENCHMARK(BM_CountMemchr)->Arg(0)->Arg(1);
BENCHMARK(BM_SetDN)->Arg(0)->Arg(1);
BENCHMARK(BM_Depth)->Arg(0)->Arg(1);
BENCHMARK(BM_GetParent)->Arg(0)->Arg(1);
BENCHMARK(BM_GetSubname)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
