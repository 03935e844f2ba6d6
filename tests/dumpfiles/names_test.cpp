#include "dumpfiles/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dumpdir.h"
#include "srm/dumpfiles.h"

namespace {

using srm_detail::dumpFileIdNumber;
using srm_detail::parseDumpFileItrId;
using srm_detail::parseDumpFileJobId;

// The start counts from 0 to the first digit of the job id: SRMUxFSDump has 11 characters and
// _SC_7_JOB_ has 10, hence 21. A longer begin name or subclient moves it, as in 33 and 30. A
// discovery name gives an empty iteration text.
TEST(DumpFileNames, JobAndIterationIdsOfNamesThatFollowTheGrammar) {
  const struct {
    const char* name;
    const char* job;
    int jobStart;
    const char* iteration;
  } kCases[] = {
      {"SRMUxFSDump_SC_7_JOB_900_ITR_3.txt", "900", 21, "3"},
      {"SRMUxFSDump_SC_7_JOB_900_ITR_3.txt.failed", "900", 21, "3"},
      {"SRMUxFSDump_SC_7_JOB_900_ITR_-1.txt", "900", 21, "-1"},
      {"SRMWinFSDump_SC_12_DISCOVERY_JOB_345.txt", "345", 33, ""},
      {"SRMWinFSDump_SC_12_DISCOVERY_JOB_345.txt.failed", "345", 33, ""},
      {"SRMExchDump_SC_4294967295_JOB_9223372036854775807_ITR_2.txt", "9223372036854775807", 30,
       "2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto job = parseDumpFileJobId(c.name);
    EXPECT_EQ(job.id, c.job);
    EXPECT_EQ(job.start, c.jobStart);
    EXPECT_EQ(job.length, static_cast<int>(job.id.size()));
    EXPECT_EQ(parseDumpFileItrId(c.name).id, c.iteration);
  }
}

// An id counts only with its delimiter behind it: an underscore after the job id of an iteration
// name, a point after that of a discovery name or after an iteration id. So JOB_900_ITR_3 without
// .txt has job 900 but no iteration. The ids are sought independently: a spoiled job id leaves
// iteration 3 readable.
TEST(DumpFileNames, NamesOffTheGrammarHaveNoId) {
  const struct {
    const char* name;
    bool job;  // whether it still has a job id
    bool iteration;
  } kCases[] = {
      {"SRMUxFSDump_x.failed", false, false},                               // no JOB, no ITR
      {"SRMUxFSDump_SC_7_JOB", false, false},                               // JOB at the very end
      {"SRMUxFSDump_SC_7_JOB_", false, false},                              // nothing after it
      {"SRMUxFSDump_SC_7_JOB_900", false, false},                           // no "_" after the id
      {"SRMUxFSDump_SC_7_JOBX900_ITR_3.txt", false, true},                  // no "_" after JOB
      {"SRMUxFSDump_SC_7_JOB__ITR_3.txt", false, true},                     // an empty id
      {"SRMUxFSDump_SC_7_JOB_9x_ITR_3.txt", false, true},                   // not a number
      {"SRMUxFSDump_SC_7_JOB_--1_ITR_3.txt", false, true},                  // not a number
      {"SRMUxFSDump_SC_7_JOB_9223372036854775808_ITR_3.txt", false, true},  // beyond 64 bits
      {"SRMUxFSDump_SC_7_DISCOVERY_JOB_345", false, false},                 // no "." after the id
      {"SRMUxFSDump_SC_7_JOB_900_ITR_3", true, false},                      // no "." after ITR's id
      {"SRMUxFSDump_SC_7_JOB_900_ITR", true, false},                        // ITR at the very end
      {"SRMUxFSDump_SC_7_JOB_900_ITR_.txt", true, false},                   // an empty iteration
      {"SRMUxFSDump_SC_7_JOB_900_ITR_3x.txt", true, false},                 // not a number
      {"SRMUxFSDump_SC_7_JOB_900_x.txt", true, false},                      // no ITR
      {"", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto job = parseDumpFileJobId(c.name);
    EXPECT_EQ(job.id.empty(), !c.job);
    EXPECT_EQ(job.length, static_cast<int>(job.id.size()));
    const auto iteration = parseDumpFileItrId(c.name);
    EXPECT_EQ(iteration.id.empty(), !c.iteration);
    EXPECT_EQ(iteration.length, static_cast<int>(iteration.id.size()));
  }
}

TEST(DumpFileNames, IdNumbersAreSigned64BitDecimals) {
  EXPECT_EQ(dumpFileIdNumber("0"), 0);
  EXPECT_EQ(dumpFileIdNumber("-1"), -1);
  EXPECT_EQ(dumpFileIdNumber("3000000000"), 3000000000);
  EXPECT_EQ(dumpFileIdNumber("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(dumpFileIdNumber("-9223372036854775808"), INT64_MIN);
  // The conversion is stricter than strtoll, which would skip the leading blank, take the plus
  // sign and stop quietly at the trailing blank. Values one past either end of the range are
  // refused, not clamped.
  for (const char* bad :
       {"", "-", "+1", " 1", "1 ", "9223372036854775808", "-9223372036854775809", "0x10"}) {
    EXPECT_FALSE(dumpFileIdNumber(bad)) << bad;
  }
}

using DumpFileNameLog = DumpDirTest;

// The object's parsers log where they looked; a name without an id is left out of the count.
TEST_F(DumpFileNameLog, ParsersLogWhatTheyRead) {
  put(itr(kCurrentJob, 3));
  put("SRMUxFSDump_SC_12_JOB_12_x.txt");  // matches the job's pattern, has no ITR
  CDumpFile file = iterationFile();
  std::int64_t last = 0;
  ASSERT_TRUE(file.getLastItrIdUsedForDumping(last));
  EXPECT_EQ(last, 3);
  const auto lines = linesOf("parseItrIdFromFileName");
  // The order in which a directory is listed is not fixed, so the lines are compared as sets.
  // Position 29 is the 11 characters of SRMUxFSDump plus the 18 of _SC_12_JOB_12_ITR_.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"4 Start Position = [29], Length = [1], ITRID = [3]",
                                   "4 Start Position = [-1], Length = [0], ITRID = []"}));
}

}  // namespace

namespace {

// The iteration is optional because -1 is a real iteration number: ITR_-1 yields -1, a discovery
// name yields no value. A trailing .failed sets the flag and does not disturb the ids.
TEST(ParseDumpFileName, TellsJobIterationAndStateOfEveryDumpFileName) {
  const struct {
    const char* name;
    const char* begin;
    unsigned long subclient;
    std::int64_t job;
    std::optional<std::int64_t> iteration;
    bool failed;
  } kCases[] = {
      {"SRMUxFSDump_SC_7_JOB_900_ITR_3.txt", "SRMUxFSDump", 7, 900, 3, false},
      {"SRMUxFSDump_SC_7_JOB_900_ITR_-1.txt.failed", "SRMUxFSDump", 7, 900, -1, true},
      {"SRMWinFSDump_SC_12_DISCOVERY_JOB_345.txt", "SRMWinFSDump", 12, 345, std::nullopt, false},
      {"SRMWinFSDump_SC_4294967295_DISCOVERY_JOB_9223372036854775807.txt.failed", "SRMWinFSDump",
       4294967295UL, INT64_MAX, std::nullopt, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DumpFileName parts;
    ASSERT_TRUE(parseDumpFileName(c.name, parts));
    EXPECT_EQ(parts.beginName, c.begin);
    EXPECT_EQ(parts.subclientId, c.subclient);
    EXPECT_EQ(parts.jobId, c.job);
    EXPECT_EQ(parts.itrId, c.iteration);
    EXPECT_EQ(parts.failed, c.failed);
  }
}

TEST(ParseDumpFileName, RefusesEveryOtherForm) {
  for (const char* name :
       {"", ".txt", "_SC_7_JOB_9_ITR_1.txt", "SRMUxFSDump_SC_7_JOB_9_ITR_1",
        "SRMUxFSDump_SC_7_JOB_9_ITR_1.txt.tmp", ".SRMUxFSDump_SC_7_JOB_9_ITR_1.txt.1234.tmp",
        "SRMUxFSDump_SC_7_JOB_9.txt", "SRMUxFSDump_SC_x_JOB_9_ITR_1.txt",
        "SRMUxFSDump_SC_4294967296_JOB_9_ITR_1.txt", "SRMUxFSDump_SC_7_JOB_9_ITR_1x.txt",
        "SRMUxFSDump_SC_7_DISCOVERY_JOB_9_ITR_1.txt", "SRMUxFSDump_SC_7_JOB__ITR_1.txt",
        "SRMUxFSDump_SC_7_DISCOVERY_JOB_345.failed",
        "SRMUxFSDump_SC_7_JOB_9_ITR_1.txt.failed.failed"}) {
    SCOPED_TRACE(name);
    DumpFileName parts;
    // A marker: finding 77 afterwards shows that a refused name, even one with a readable job 9,
    // left the record's job alone.
    parts.jobId = 77;
    EXPECT_FALSE(parseDumpFileName(name, parts));
    EXPECT_EQ(parts.jobId, 77);
  }
}

// A temporary's name is "." + a dump file's name + "." + its token + ".tmp": decimal numbers
// joined by dots (a writer's process, thread and count), perhaps with 16 random hex digits
// after them. Other names beside it are the user's, which no prune may take for a writer's.
TEST(ParseDumpFileTemporaryName, TakesOnlyTheNamesWritersMake) {
  const std::string name = ".SRMUxFSDump_SC_7_JOB_9_ITR_1.txt.";
  for (const std::string token : {"1", "1.2.3", "4242.4243.0.0123456789abcdef"}) {
    SCOPED_TRACE(token);
    DumpFileName parts;
    ASSERT_TRUE(parseDumpFileTemporaryName(name + token + ".tmp", parts));
    EXPECT_EQ(parts.jobId, 9);
    EXPECT_EQ(parts.itrId, 1);
  }
  for (const std::string token :
       {"", "bad", "cafe", "1.2.x", "1..2", "1.2.", ".1", "0123456789abcdef", "1.0123456789ABCDEF",
        "1.0123456789abcde", "1.0123456789abcdef0", "1.0123456789abcdef.2"}) {
    SCOPED_TRACE(token);
    DumpFileName parts;
    EXPECT_FALSE(parseDumpFileTemporaryName(name + token + ".tmp", parts));
  }
}

}  // namespace
