// The date-time formats and the XML reader beside the C runtime's strftime and strptime on
// the same instants, the XML reader over texts of growing length, and the cost of one zone
// reading.
//
//   build/bench/datetime_bench --benchmark_filter='SetXML|Strptime' --benchmark_repetitions=7
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (interleaving keeps the pairs comparable on a machine whose load changes during the run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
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

// XML texts, each with the bool it is read with and the C runtime's format for the same
// fields. Every shape the reader takes: a date alone, with and without "Z"; a date and time,
// with and without "Z"; and with a fraction of 1 to 9 digits, with and without "Z", each read
// with either bool. A text without "Z" that has a time, read with the bool false, is local
// standard time. And the shape formatXMLDateTime writes, a date and time with "Z", read as UTC.
struct XMLText {
  std::string text;
  bool utc;
  const char* format;
  bool local;
};

enum Shapes { kEveryShape, kUTC };

std::vector<XMLText> makeXMLTexts(Shapes shapes) {
  std::vector<XMLText> v;
  std::mt19937 random(shapes == kEveryShape ? 99 : 100);
  const auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (unsigned long u : instants()) {
    for (int copies = 0; copies < 4; ++copies) {
      const CDateTime value(u);
      const TIMESTAMP_STRUCT& r = value.timeStamp();
      char date[32];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", r.year, r.month, r.day);
      char time[32];
      std::snprintf(time, sizeof time, "T%02d:%02d:%02d", r.hour, r.minute, r.second);
      if (shapes == kUTC) {
        v.push_back({std::string(date) + time + "Z", true, "%Y-%m-%dT%H:%M:%SZ", false});
        continue;
      }
      std::string fraction = ".";
      for (int digits = between(1, 9); digits > 0; --digits) {
        fraction += static_cast<char>('0' + between(0, 9));
      }
      const bool zulu = between(0, 1) == 1;
      const bool utc = between(0, 1) == 1;
      switch (between(0, 2)) {
        case 0:
          v.push_back(
              {std::string(date) + (zulu ? "Z" : ""), utc, zulu ? "%Y-%m-%dZ" : "%Y-%m-%d", false});
          break;
        case 1:
          v.push_back({std::string(date) + time + (zulu ? "Z" : ""), utc,
                       zulu ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%dT%H:%M:%S", !zulu && !utc});
          break;
        default:
          // strptime has no fraction: it stops at the ".", and the fraction is dropped.
          v.push_back({std::string(date) + time + fraction + (zulu ? "Z" : ""), utc,
                       "%Y-%m-%dT%H:%M:%S", !zulu && !utc});
          break;
      }
    }
  }
  std::shuffle(v.begin(), v.end(), random);
  return v;
}

const std::vector<XMLText>& xmlTexts(int shapes) {
  static const std::vector<XMLText> sets[] = {makeXMLTexts(kEveryShape), makeXMLTexts(kUTC)};
  return sets[shapes];
}

// The next place in a set of texts, without a division per step.
std::size_t nextOf(std::size_t i, std::size_t size) { return i + 1 == size ? 0 : i + 1; }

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

// Texts read as local standard time include the zone reading; the C runtime's path adds the
// runtime's standard offset to timegm. Each set is read by the narrow and the wide reader and
// by strptime and timegm: every shape both ways (every_shape), and texts with "Z" read as UTC
// (utc), which need no zone.
void BM_SetXML(benchmark::State& state, int shapes) {
  useZone(kZone);
  const std::vector<XMLText>& texts = xmlTexts(shapes);
  CDateTime value;
  std::size_t i = 0;
  for (auto _ : state) {
    const XMLText& t = texts[i];
    i = nextOf(i, texts.size());
    value.setXML(t.text, t.utc);
    benchmark::DoNotOptimize(value.unixTime());
  }
}
BENCHMARK_CAPTURE(BM_SetXML, every_shape, kEveryShape);
BENCHMARK_CAPTURE(BM_SetXML, utc, kUTC);

void BM_SetXMLWide(benchmark::State& state, int shapes) {
  useZone(kZone);
  std::vector<std::wstring> texts;
  std::vector<bool> utc;
  for (const XMLText& t : xmlTexts(shapes)) {
    texts.emplace_back(t.text.begin(), t.text.end());
    utc.push_back(t.utc);
  }
  CDateTime value;
  std::size_t i = 0;
  for (auto _ : state) {
    value.setXML(texts[i], utc[i]);
    i = nextOf(i, texts.size());
    benchmark::DoNotOptimize(value.unixTime());
  }
}
BENCHMARK_CAPTURE(BM_SetXMLWide, every_shape, kEveryShape);
BENCHMARK_CAPTURE(BM_SetXMLWide, utc, kUTC);

void BM_StrptimeTimegm(benchmark::State& state, int shapes) {
  useZone(kZone);
  const std::vector<XMLText>& texts = xmlTexts(shapes);
  std::size_t i = 0;
  for (auto _ : state) {
    const XMLText& t = texts[i];
    i = nextOf(i, texts.size());
    std::tm tm{};
    strptime(t.text.c_str(), t.format, &tm);
    benchmark::DoNotOptimize(timegm(&tm) + (t.local ? timezone : 0));
  }
}
BENCHMARK_CAPTURE(BM_StrptimeTimegm, every_shape, kEveryShape);
BENCHMARK_CAPTURE(BM_StrptimeTimegm, utc, kUTC);

// The reader's cost over the length of the text: a year of n digits, which the search for the
// first "-" passes, each case 8 times as long as the one before. Both forms must grow in
// proportion to n, with no copy of the text per field.
void setXMLOfLength(benchmark::State& state, bool wide) {
  const std::string narrow =
      std::string(static_cast<std::size_t>(state.range(0)), '1') + "-05-17T10:20:30.5Z";
  const std::wstring wideText(narrow.begin(), narrow.end());
  CDateTime value;
  for (auto _ : state) {
    if (wide) {
      value.setXML(wideText, false);
    } else {
      value.setXML(narrow, false);
    }
    benchmark::DoNotOptimize(value.unixTime());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * narrow.size()));
}

void BM_SetXMLOfLength(benchmark::State& state) { setXMLOfLength(state, false); }
BENCHMARK(BM_SetXMLOfLength)->Range(1 << 10, 1 << 20);

void BM_SetXMLWideOfLength(benchmark::State& state) { setXMLOfLength(state, true); }
BENCHMARK(BM_SetXMLWideOfLength)->Range(1 << 10, 1 << 20);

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
