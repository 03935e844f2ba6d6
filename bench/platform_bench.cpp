// The two host-name lookups that callers make in loops, each beside the bare resolver calls it
// makes, on the same random mix of loopback names and address texts.
//
//   build/bench/platform_bench --benchmark_repetitions=7
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// The log goes to a host home of its own below the system's temporary directory. The address
// lookup logs each name at level 1, which the default debug level writes; run it with
// SRM_DEBUG_LEVEL=0 to see the lookup with its lines refused.
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/admin.h"
#include "srm/platform.h"

namespace {

// Texts of 127.0.0.1 in the forms the resolver reads: dotted, short, octal and hexadecimal.
const char* const kAddressForms[] = {"127.0.0.1",  "127.1",      "127.0.1",
                                     "0x7f.0.0.1", "0177.0.0.1", "127.000.000.001"};

// The names of 127.0.0.1: localhost, this machine's own name and numeric texts.
std::vector<std::string> hostNameForms() {
  char own[256] = "";
  gethostname(own, sizeof own - 1);
  return {"localhost", own, "127.0.0.1", "127.1"};
}

// n picks from forms in a random order, the same for every case.
template <typename Text>
std::vector<std::string> randomMix(const std::vector<Text>& forms, std::size_t n) {
  std::vector<std::string> out;
  std::uint64_t state = 7;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    out.emplace_back(forms[(state >> 33) % forms.size()]);
  }
  return out;
}

const std::vector<std::string>& addressTexts() {
  static const auto texts =
      randomMix(std::vector<const char*>(std::begin(kAddressForms), std::end(kAddressForms)), 64);
  return texts;
}

const std::vector<std::string>& hostNames() {
  static const auto names = randomMix(hostNameForms(), 64);
  return names;
}

void BM_GetHostnamesByIPAddr(benchmark::State& state) {
  const auto& texts = addressTexts();
  std::size_t i = 0;
  std::set<std::string> names;
  HXLastError error;
  for (auto _ : state) {
    if (!platformGetHostnamesByIPAddr(texts[i++ % texts.size()], names, error)) {
      state.SkipWithError("lookup failed");
      break;
    }
    benchmark::DoNotOptimize(names);
  }
}

// What the lookup asks the resolver: the IPv4 results of the text, and a name for each address
// (glibc repeats an address once per socket type).
void BM_BareGetaddrinfoGetnameinfo(benchmark::State& state) {
  const auto& texts = addressTexts();
  std::size_t i = 0;
  for (auto _ : state) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* results = nullptr;
    if (getaddrinfo(texts[i++ % texts.size()].c_str(), nullptr, &hints, &results) != 0) {
      state.SkipWithError("lookup failed");
      break;
    }
    const addrinfo* named = nullptr;
    for (const addrinfo* r = results; r != nullptr; r = r->ai_next) {
      if (named != nullptr && r->ai_addrlen == named->ai_addrlen &&
          std::memcmp(r->ai_addr, named->ai_addr, r->ai_addrlen) == 0) {
        continue;
      }
      named = r;
      char host[256] = "";
      getnameinfo(r->ai_addr, r->ai_addrlen, host, sizeof host, nullptr, 0, 0);
      benchmark::DoNotOptimize(host);
    }
    freeaddrinfo(results);
  }
}

void BM_GethostbynameV2(benchmark::State& state) {
  const auto& names = hostNames();
  std::size_t i = 0;
  HXLastError error;
  for (auto _ : state) {
    LD_hostent_s entry;
    if (!platformGethostbynameV2(names[i++ % names.size()], entry, &error)) {
      state.SkipWithError("lookup failed");
      break;
    }
    benchmark::DoNotOptimize(entry);
  }
}

void BM_BareGethostbynameR(benchmark::State& state) {
  const auto& names = hostNames();
  std::size_t i = 0;
  for (auto _ : state) {
    hostent entry;
    hostent* found = nullptr;
    char buffer[2048];
    int hostError = 0;
    if (gethostbyname_r(names[i++ % names.size()].c_str(), &entry, buffer, sizeof buffer, &found,
                        &hostError) != 0 ||
        found == nullptr) {
      state.SkipWithError("lookup failed");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_GetHostnamesByIPAddr);
BENCHMARK(BM_BareGetaddrinfoGetnameinfo);
BENCHMARK(BM_GethostbynameV2);
BENCHMARK(BM_BareGethostbynameR);

}  // namespace

int main(int argc, char** argv) {
  std::string home = (std::filesystem::temp_directory_path() / "srmbench-XXXXXX").string();
  if (mkdtemp(home.data()) == nullptr) return 1;
  srmhost::admin::setHome(home);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  srmhost::admin::setHome("");
  std::filesystem::remove_all(home);
  return 0;
}
