/*
 * Checks what getSRMSubClientOptions answers, logs and looks up for a registered application, and
 * how it behaves on repeated and simultaneous calls. Each of those cases is a lambda that runs in
 * a child process, registers its application, makes the call and returns a text of whatever did
 * not hold. An empty text becomes exit code 0, which is all the parent tests. The last test needs
 * no child: it checks that two plain records start zeroed and are assigned whole.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "srm/dumpfiles.h"

namespace {

// The answer is kept for the life of the process, so every case runs in a fresh process: a
// child started from scratch, which writes what did not hold to standard error and exits 0
// when everything held.
#define EXPECT_IN_FRESH_PROCESS(...)                                               \
  do {                                                                             \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                \
    EXPECT_EXIT(std::exit(finish(__VA_ARGS__)), ::testing::ExitedWithCode(0), ""); \
  } while (0)

// A gtest expectation that failed inside the child would not by itself fail the parent's test, so
// failures travel as text and exit code. The text on standard error appears in the parent's report
// when the code is not 0.
int finish(const std::string& failures) {
  std::fputs(failures.c_str(), stderr);
  return failures.empty() ? 0 : 1;
}

// The mode starts at -2, which no case here expects, so a mode that was never written stands out
// in a comparison.
struct Answer {
  bool result = false;
  bool enabled = false;
  int mode = -2;
  bool fileAnalytics = false;
  bool operator==(const Answer& o) const {
    return result == o.result && enabled == o.enabled && mode == o.mode &&
           fileAnalytics == o.fileAnalytics;
  }
};

std::string describe(const Answer& a) {
  std::ostringstream out;
  out << "{" << a.result << ", " << a.enabled << ", " << a.mode << ", " << a.fileAnalytics << "}";
  return out.str();
}

// The caller's (fourth, fifth) = (33, 7) names the application (7, 33).
void registerApp(std::optional<std::uint32_t> type, bool dataCollection,
                 std::optional<std::uint32_t> subclient, std::uint32_t options) {
  srmhost::admin::Application app;
  app.first = 7;
  app.second = 33;
  app.type = type;
  app.dataCollection = dataCollection;
  app.subclient = subclient;
  app.options = options;
  srmhost::admin::registerApplication(app);
}

Answer ask(unsigned int fourth = 33, unsigned int fifth = 7) {
  Answer a;
  a.result = getSRMSubClientOptions(a.enabled, a.mode, a.fileAnalytics, fourth, fifth);
  return a;
}

// Keeps the lines of the function under test, since the host's own lines would upset the exact
// comparison, and puts the level in front so that it is compared as well.
std::vector<std::string> capturedTexts() {
  std::vector<std::string> texts;
  for (const auto& line : srmhost::admin::capturedLogLines()) {
    if (line.function == "getSRMSubClientOptions") {
      texts.push_back(std::to_string(line.level) + " " + line.text);
    }
  }
  return texts;
}

TEST(SubClientOptions, EachCaseInAFreshProcess) {
  const struct {
    const char* what;
    std::optional<std::uint32_t> type;
    bool dataCollection;
    std::optional<std::uint32_t> subclient;
    // The rows together show the bits: 0x1 enables, 0x10 is file analytics, 0x100 analysis and
    // 0x200 discovery. 0x301 sets both modes and gives 0, discovery; 0x111 gives mode 1 with file
    // analytics; 0x110 lacks 0x1, so the call succeeds with everything off and mode -1.
    std::uint32_t options;
    Answer want;
    // The type is looked up first and the subclient second. The count is 1 when the type is
    // missing or ends the matter, and 2 once the subclient was asked for, even if it has none.
    std::uint64_t lookups;
    std::vector<std::string> lines;
  } kCases[] = {
      {"discovery wins over analysis",
       33,
       true,
       12,
       0x301,
       {true, true, 0, false},
       2,
       {"1 AppType Property  lookup (isSRMdataCollectionEnabled) returned [1]",
        "2 SRM DC _OPT_ENABLED = true", "2 SC_SRM_DC_OPT_DISCOVERY is enabled"}},
      {"analysis and file analytics",
       33,
       true,
       12,
       0x111,
       {true, true, 1, true},
       2,
       {"1 AppType Property  lookup (isSRMdataCollectionEnabled) returned [1]",
        "2 SRM DC _OPT_ENABLED = true", "2 SC_SRM_DC_OPT_ANALYSIS is enabled",
        "2 SC_SRM_DC_OPT_FILEANALYTICS is enabled"}},
      {"bits without the enabled bit count for nothing",
       33,
       true,
       12,
       0x110,
       {true, false, -1, false},
       2,
       {"1 AppType Property  lookup (isSRMdataCollectionEnabled) returned [1]"}},
      {"an agent type whose type object says off still reads the subclient",
       605,
       false,
       12,
       0x201,
       {true, true, 0, false},
       2,
       {"1 AppType Property  lookup (isSRMdataCollectionEnabled) returned [0]",
        "2 SRM DC _OPT_ENABLED = true", "2 SC_SRM_DC_OPT_DISCOVERY is enabled"}},
      {"another type that says off asks for no subclient",
       33,
       false,
       12,
       0x301,
       {true, false, -1, false},
       1,
       {"1 AppType Property  lookup (isSRMdataCollectionEnabled) returned [0]"}},
      {"no type object",
       std::nullopt,
       true,
       12,
       0x301,
       {false, true, 5, true},
       1,
       {"1 AppType Property  lookup (getApplicationType) Failed"}},
      {"no subclient",
       600,
       true,
       std::nullopt,
       0x301,
       {false, true, 5, true},
       2,
       {"1 AppType Property  lookup (isSRMdataCollectionEnabled) returned [1]",
        "1 App Manager init Failed"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_IN_FRESH_PROCESS([&c] {
      std::string failures;
      srmhost::admin::setDebugLevel(2);
      srmhost::admin::startLogCapture();
      registerApp(c.type, c.dataCollection, c.subclient, c.options);
      // Read after the registration and just before the call, so the difference covers the call
      // alone.
      const std::uint64_t before = srmhost::admin::applicationLookups();
      Answer got;
      got.enabled = true;  // what a failed call must leave
      got.mode = 5;
      got.fileAnalytics = true;
      got.result = getSRMSubClientOptions(got.enabled, got.mode, got.fileAnalytics, 33, 7);
      // The preset true, 5, true works both ways: a failed call has to leave it, and a successful
      // one has to overwrite all three, down to false, -1, false when nothing is enabled.
      if (!(got == c.want)) failures += "answer " + describe(got) + "\n";
      const std::uint64_t lookups = srmhost::admin::applicationLookups() - before;
      if (lookups != c.lookups) failures += "lookups " + std::to_string(lookups) + "\n";
      if (capturedTexts() != c.lines) {
        for (const auto& line : capturedTexts()) failures += "line: " + line + "\n";
      }
      return failures;
    }());
  }
}

TEST(SubClientOptions, TheFirstConclusiveAnswerIsKeptForTheProcess) {
  EXPECT_IN_FRESH_PROCESS([] {
    std::string failures;
    // Not registered: no answer, and the next call asks again.
    if (ask().result) failures += "an unregistered pair answered\n";
    // The failed call above must not have been kept, or this registration would come too late to
    // be seen. Bits 0x111 then give mode 1 with file analytics.
    registerApp(605, false, 12, 0x111);
    const Answer first = ask();
    if (!(first == Answer{true, true, 1, true})) failures += "first " + describe(first) + "\n";
    // Another subclient, even one with other bits or none at all, gets the kept answer
    // without a lookup.
    const std::uint64_t before = srmhost::admin::applicationLookups();
    // This pair was never registered, so a fresh lookup would fail; a successful answer can only
    // be the kept one.
    const Answer other = ask(99, 98);
    if (!(other == first)) failures += "other " + describe(other) + "\n";
    if (srmhost::admin::applicationLookups() != before) failures += "asked again\n";
    return failures;
  }());
}

TEST(SubClientOptions, FirstCallsFromManyThreadsAtOnce) {
  EXPECT_IN_FRESH_PROCESS([] {
    registerApp(605, true, 12, 0x211);
    std::vector<std::thread> threads;
    std::vector<Answer> answers(8);
    // The vector of answers has its full size before the first thread starts and does not grow, so
    // the references stay valid. Each thread writes its own element, and the results are read only
    // after all have been joined.
    for (Answer& answer : answers) threads.emplace_back([&answer] { answer = ask(); });
    for (std::thread& thread : threads) thread.join();
    std::string failures;
    for (const Answer& answer : answers) {
      if (!(answer == Answer{true, true, 0, true})) failures += describe(answer) + "\n";
    }
    return failures;
  }());
}

TEST(SubClientRecords, ZeroedAndCopiedWhole) {
  subclientFiles files;
  EXPECT_EQ(files.number, 0u);
  EXPECT_EQ(files.number64, 0);
  EXPECT_STREQ(files.text1, "");
  EXPECT_STREQ(files.text10, "");
  files.number = 4;
  files.number64 = -9;
  std::strcpy(files.text5, "fifth");
  std::strcpy(files.text10, "last");
  // Built empty and then assigned, so the assignment is tested and not the copy constructor. The
  // comparison of raw bytes further down covers the fields that are not checked by name.
  subclientFiles copy;
  copy = files;
  EXPECT_EQ(copy.number, 4u);
  EXPECT_EQ(copy.number64, -9);
  EXPECT_STREQ(copy.text5, "fifth");
  EXPECT_STREQ(copy.text10, "last");
  EXPECT_EQ(std::memcmp(&copy, &files, sizeof files), 0);

  OptHdrAbars header;
  for (const auto field : header.shortFields) EXPECT_EQ(field, 0u);
  for (const auto field : header.longFields) EXPECT_EQ(field, 0u);
  header.shortFields[3] = 7;
  // 70000 does not fit in 16 bits, so a long field cut to that width would show.
  header.longFields[8] = 70000;
  OptHdrAbars other;
  other = header;
  EXPECT_EQ(other.shortFields[3], 7u);
  EXPECT_EQ(other.longFields[8], 70000u);
}

}  // namespace
