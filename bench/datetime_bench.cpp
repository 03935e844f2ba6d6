// The date-time formats and the XML reader beside the C runtime's strftime and strptime on
// the same instants, and the cost of one zone reading.
//
//   build/bench/datetime_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (interleaving keeps the pairs comparable on a machine whose load changes during the run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "os/os.h"
#include "srm/datetime.h"
#include "srm/platform.h"

namespace {

constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Instants spread over the range of the 32-bit unix time.
const std::vector<unsigned long>& instants() {
  static const std::vector<unsigned long> all = [] {
    std::vector<unsigned long> v;
    std::uint64_t state = 42;
    for (int i = 0; i < 256; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      v.push_back(static_cast<unsigned long>(state >> 32) % 0xFFFFFFFEul + 1);
    }
    return v;
  }();
  return all;
}

const std::vector<std::string>& xmlTexts() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (unsigned long u : instants()) {
      std::string s;
      CDateTime(u).formatXMLDateTime(s, false);
      v.push_back(s);
    }
    return v;
  }();
  return all;
}

void useZone(const char* tz) {
  if (tz != nullptr) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

template <typename Format>
void formatEach(benchmark::State& state, Format format) {
  useZone(kZone);
  std::vector<CDateTime> values(instants().begin(), instants().end());
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    format(values[i++ % values.size()], out);
    benchmark::DoNotOptimize(out.data());
  }
}

// The C runtime's path to the same text: the UTC breakdown, strftime, and the string.
void strftimeEach(benchmark::State& state, const char* pattern) {
  useZone(kZone);
  const std::vector<unsigned long>& all = instants();
  std::string out;
  char buffer[64];
  std::size_t i = 0;
  for (auto _ : state) {
    const time_t t = static_cast<time_t>(all[i++ % all.size()]);
    std::tm tm;
    gmtime_r(&t, &tm);
// Every caller passes a literal pattern.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    out.assign(buffer, std::strftime(buffer, sizeof buffer, pattern, &tm));
#pragma GCC diagnostic pop
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_FormatXMLDateTime(benchmark::State& state) {
  formatEach(state, [](const CDateTime& v, std::string& s) { v.formatXMLDateTime(s, false); });
}
BENCHMARK(BM_FormatXMLDateTime);

void BM_GmtimeStrftimeXML(benchmark::State& state) { strftimeEach(state, "%Y-%m-%dT%H:%M:%SZ"); }
BENCHMARK(BM_GmtimeStrftimeXML);

void BM_FormatODBCDate(benchmark::State& state) {
  formatEach(state, [](const CDateTime& v, std::string& s) { v.formatODBCDate(s, false); });
}
BENCHMARK(BM_FormatODBCDate);

void BM_GmtimeStrftimeODBC(benchmark::State& state) {
  strftimeEach(state, "{ts'%Y-%m-%d %H:%M:%S'}");
}
BENCHMARK(BM_GmtimeStrftimeODBC);

void BM_FormatODBCDateWide(benchmark::State& state) {
  useZone(kZone);
  std::vector<CDateTime> values(instants().begin(), instants().end());
  std::wstring out;
  std::size_t i = 0;
  for (auto _ : state) {
    values[i++ % values.size()].formatODBCDate(out, false);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatODBCDateWide);

void BM_SetXML(benchmark::State& state) {
  useZone(kZone);
  const std::vector<std::string>& texts = xmlTexts();
  CDateTime value;
  std::size_t i = 0;
  for (auto _ : state) {
    value.setXML(texts[i++ % texts.size()], true);
    benchmark::DoNotOptimize(value.unixTime());
  }
}
BENCHMARK(BM_SetXML);

void BM_SetXMLWide(benchmark::State& state) {
  useZone(kZone);
  std::vector<std::wstring> texts;
  for (const std::string& s : xmlTexts()) texts.emplace_back(s.begin(), s.end());
  CDateTime value;
  std::size_t i = 0;
  for (auto _ : state) {
    value.setXML(texts[i++ % texts.size()], true);
    benchmark::DoNotOptimize(value.unixTime());
  }
}
BENCHMARK(BM_SetXMLWide);

void BM_StrptimeTimegm(benchmark::State& state) {
  useZone(kZone);
  const std::vector<std::string>& texts = xmlTexts();
  std::size_t i = 0;
  for (auto _ : state) {
    std::tm tm{};
    strptime(texts[i++ % texts.size()].c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    benchmark::DoNotOptimize(timegm(&tm));
  }
}
BENCHMARK(BM_StrptimeTimegm);

// Zone readings, with TZ set (argument 0) and with the system zone (argument 1).
void zoneCase(benchmark::State& state) {
  useZone(state.range(0) == 0 ? kZone : nullptr);
  state.SetLabel(state.range(0) == 0 ? "TZ set" : "system zone");
}

void BM_ZoneBiasReading(benchmark::State& state) {  // what every set from a record reads
  zoneCase(state);
  srmos::ZoneReading reading;
  for (auto _ : state) benchmark::DoNotOptimize(srmos::readTimeZone(false, &reading));
  useZone(kZone);
}
BENCHMARK(BM_ZoneBiasReading)->Arg(0)->Arg(1);

void BM_ZoneReadingWithDaylight(benchmark::State& state) {  // what CTime reads
  zoneCase(state);
  srmos::ZoneReading reading;
  for (auto _ : state) benchmark::DoNotOptimize(srmos::readTimeZone(true, &reading));
  useZone(kZone);
}
BENCHMARK(BM_ZoneReadingWithDaylight)->Arg(0)->Arg(1);

void BM_PlatformGetTimeZone(benchmark::State& state) {
  zoneCase(state);
  TimeZone_t zone;
  for (auto _ : state) benchmark::DoNotOptimize(platformGetTimeZone(zone, nullptr));
  useZone(kZone);
}
BENCHMARK(BM_PlatformGetTimeZone)->Arg(0)->Arg(1);

void BM_RuntimeTzset(benchmark::State& state) {  // the runtime's own re-check, for comparison
  zoneCase(state);
  for (auto _ : state) tzset();
  useZone(kZone);
}
BENCHMARK(BM_RuntimeTzset)->Arg(0)->Arg(1);

void BM_SetFromRecord(benchmark::State& state) {
  useZone(kZone);
  std::vector<TIMESTAMP_STRUCT> records;
  for (unsigned long u : instants()) records.push_back(CDateTime(u).timeStamp());
  CDateTime value;
  std::size_t i = 0;
  for (auto _ : state) {
    value.set(records[i++ % records.size()], false);
    benchmark::DoNotOptimize(value.unixTime());
  }
}
BENCHMARK(BM_SetFromRecord);

}  // namespace

BENCHMARK_MAIN();
