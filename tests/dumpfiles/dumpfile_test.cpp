/*
 * Checks CDumpFile as one object: how it builds its file name, which constructor arguments it
 * accepts, where its directory comes from and when it reads its settings. The application
 * registered with the host supplies the type that picks the start of the name and the subclient
 * number inside it, so a test that changes the registration does so before it constructs. Log
 * lines, picked out by function name, serve as a second result beside the return values.
 */
#include <gtest/gtest.h>

#include <string>

#include "dumpdir.h"
#include "srm/dumpfiles.h"

namespace {

using DumpFile = DumpDirTest;

TEST_F(DumpFile, NamesItsFilesByJobTypeSubclientJobAndIteration) {
  // The name joins the begin name, the subclient, the job and the iteration, so 12, 900 and 3 give
  // SC_12_JOB_900_ITR_3. Iteration -1 is accepted and written with its sign, whereas the
  // constructor refuses -2, as a later test shows.
  CDumpFile iteration = iterationFile(900, 3);
  EXPECT_STREQ(iteration.GetName(), "SRMUxFSDump_SC_12_JOB_900_ITR_3.txt");
  EXPECT_EQ(iteration.getFullName(), (dir_ / "SRMUxFSDump_SC_12_JOB_900_ITR_3.txt").string());
  EXPECT_STREQ(iterationFile(900, -1).GetName(), "SRMUxFSDump_SC_12_JOB_900_ITR_-1.txt");

  CDumpFile discovery = discoveryFile(345);
  EXPECT_STREQ(discovery.GetName(), "SRMUxFSDump_SC_12_DISCOVERY_JOB_345.txt");
  // A discovery name has no iteration part, so setName succeeds after this change and yields the
  // same text.
  discovery.setItrId(8);
  EXPECT_TRUE(discovery.setName());
  EXPECT_STREQ(discovery.GetName(), "SRMUxFSDump_SC_12_DISCOVERY_JOB_345.txt");

  iteration.setItrId(4);
  EXPECT_STREQ(iteration.GetName(), "SRMUxFSDump_SC_12_JOB_900_ITR_3.txt") << "until setName";
  EXPECT_TRUE(iteration.setName());
  EXPECT_STREQ(iteration.GetName(), "SRMUxFSDump_SC_12_JOB_900_ITR_4.txt");
  // This overload takes the text as it stands and leaves the ids alone, so the getters below still
  // report 12, 900 and 4 though the name no longer holds them.
  iteration.setName(CKaString("anything at all"));
  EXPECT_STREQ(iteration.GetName(), "anything at all");

  EXPECT_STREQ(iteration.getBeginName().c_str(), "SRMUxFSDump");
  EXPECT_EQ(iteration.getJobType(), SRM_JOB_ITERATION);
  EXPECT_EQ(iteration.getScId(), 12u);
  EXPECT_EQ(iteration.getJobId(), 900);
  EXPECT_EQ(iteration.getItrId(), 4);

  // Copying and assigning carry the custom name over; one rebuilt from the ids would end in
  // ITR_4.txt. The assignment's target starts as a discovery object, which shows that the job type
  // is replaced too.
  const CDumpFile copy(iteration);
  EXPECT_STREQ(copy.GetName(), "anything at all");
  CDumpFile assigned = discoveryFile();
  assigned = iteration;
  EXPECT_EQ(assigned.getJobType(), SRM_JOB_ITERATION);
  EXPECT_EQ(assigned.getFullName(), (dir_ / "anything at all").string());
  EXPECT_TRUE(linesOf("CDumpFile").empty()) << "no construction failed";
}

TEST_F(DumpFile, ChoosesTheBeginNameByApplicationType) {
  const struct {
    std::uint32_t type;
    const char* begin;  // null: initialisation fails
  } kCases[] = {
      {11, "SRMWinFSDump"}, {33, "SRMWinFSDump"},  {34, "SRMWinFSDump"}, {42, "SRMWinFSDump"},
      {43, "SRMWinFSDump"}, {600, "SRMWinFSDump"}, {601, "SRMOraDump"},  {602, "SRMSQLDump"},
      {13, "SRMNASDump"},   {603, "SRMNASDump"},   {604, "SRMNETWDump"}, {17, "SRMUxFSDump"},
      {19, "SRMUxFSDump"},  {21, "SRMUxFSDump"},   {29, "SRMUxFSDump"},  {605, "SRMUxFSDump"},
      {53, "SRMExchDump"},  {606, "SRMExchDump"},  {607, "SRMSPDump"},   {12, nullptr},
      {0, nullptr},         {608, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    // The registration has to come before the object is built, because the constructor looks the
    // application up. A type without a begin name, such as 12 or 608, then leaves an object whose
    // full name is empty.
    registerApplication(c.type, 12);
    CDumpFile file = iterationFile();
    if (c.begin != nullptr) {
      EXPECT_STREQ(file.getBeginName().c_str(), c.begin);
      EXPECT_EQ(file.getFullName(),
                (dir_ / (std::string(c.begin) + "_SC_12_JOB_12_ITR_1.txt")).string());
    } else {
      EXPECT_EQ(file.getFullName(), "") << "not initialised";
    }
  }
}

TEST_F(DumpFile, BadArgumentsLeaveAnObjectThatRefusesItsWork) {
  // A file of another job is the witness: the last check of each pass wants it still there after
  // every prune has been called.
  put(itr(10, 1));
  const struct {
    const char* what;
    std::uint32_t jobType;
    bool registered;
    std::optional<std::uint32_t> subclient;
    std::int64_t job;
    std::int64_t iteration;
    const char* directory;  // "@" for the registered directory
  } kCases[] = {
      {"another job type", 0x10000, true, 12, 12, 1, "@"},
      {"no job type", 0, true, 12, 12, 1, "@"},
      {"pair not registered", SRM_JOB_ITERATION, false, 12, 12, 1, "@"},
      {"no subclient", SRM_JOB_ITERATION, true, std::nullopt, 12, 1, "@"},
      {"subclient 0", SRM_JOB_ITERATION, true, 0, 12, 1, "@"},
      {"job 0", SRM_JOB_ITERATION, true, 12, 0, 1, "@"},
      {"negative job", SRM_JOB_DISCOVERY, true, 12, -5, 1, "@"},
      {"iteration -2", SRM_JOB_ITERATION, true, 12, 12, -2, "@"},
      {"empty directory", SRM_JOB_ITERATION, true, 12, 12, 1, ""},
      {"null directory", SRM_JOB_ITERATION, true, 12, 12, 1, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    restartCapture();
    // Without this the registration of the pass before would survive, and the row with the
    // unregistered pair would find its application.
    srmhost::admin::clearApplications();
    if (c.registered) registerApplication(605, c.subclient);
    const std::string registered = dir_.string();
    const char* directory = c.directory != nullptr && std::string(c.directory) == "@"
                                ? registered.c_str()
                                : c.directory;
    CDumpFile file(static_cast<HXBkpLevel>(c.jobType), kFirst, kSecond, c.job, c.iteration,
                   directory);
    EXPECT_EQ(linesOf("CDumpFile"),
              std::vector<std::string>{
                  "-1 Object Initialisation Failed. Please Check the constructor parameters."});
    EXPECT_EQ(srmhost::admin::capturedLogLines().front().jobId, c.job);

    // Starts at a value other than -1, so the check below proves that the failed call wrote it: 7
    // becomes -1.
    std::int64_t last = 7;
    std::map<int, CKaString> files;
    EXPECT_EQ(file.getFullName(), "");
    EXPECT_FALSE(file.dumpXMLBlob(L"<x/>"));
    EXPECT_FALSE(file.pruneDumpXMLBlob());
    EXPECT_FALSE(file.markAsFailed());
    EXPECT_FALSE(file.pruneFailedDumpXMLBlob());
    EXPECT_FALSE(file.pruneTimeExceededFailedDumpFiles());
    EXPECT_FALSE(file.getLastItrIdUsedForDumping(last));
    EXPECT_EQ(last, -1);
    EXPECT_FALSE(file.getAllXmlDumpFilesCreated(files));
    // Comparing whole lists shows that dumpXMLBlob logs its Exit even after the error, while
    // pruneDumpXMLBlob logs the error alone.
    EXPECT_EQ(linesOf("dumpXMLBlob"),
              (std::vector<std::string>{"2 Enter", "-1 Object Not Initialized", "2 Exit"}));
    EXPECT_EQ(linesOf("pruneDumpXMLBlob"), std::vector<std::string>{"-1 Object Not Initialized"});
    EXPECT_TRUE(logged("getFullName", -1, "Object Not Initialized"));
    EXPECT_EQ(names(), std::set<std::string>{itr(10, 1)}) << "nothing touched";
  }
}

TEST_F(DumpFile, TheFiveArgumentFormAsksTheHostForTheDirectory) {
  CDumpFile file(SRM_JOB_ITERATION, kFirst, kSecond, 12, 1);
  EXPECT_EQ(file.getFullName(), (dir_ / itr(12, 1)).string());

  // The same pair is registered again with a type and a subclient but no directory, so the object
  // fails for want of that alone.
  srmhost::admin::Application noDirectory;
  noDirectory.first = kFirst;
  noDirectory.second = kSecond;
  noDirectory.type = 605;
  noDirectory.subclient = 12;
  srmhost::admin::registerApplication(noDirectory);
  EXPECT_EQ(CDumpFile(SRM_JOB_ITERATION, kFirst, kSecond, 12, 1).getFullName(), "");
  EXPECT_EQ(CDumpFile(SRM_JOB_ITERATION, kFirst + (1ul << 32), kSecond, 12, 1).getFullName(), "")
      << "a first number beyond 32 bits is not the application 7";
}

TEST_F(DumpFile, ReadsItsConfigurationAtEveryCall) {
  // One object serves the whole test. It was built before the settings changed, so each new value
  // shows that nothing is kept from construction. With nothing set, the limit is 1, the days are
  // 30 and no line is logged.
  CDumpFile file = iterationFile();
  EXPECT_EQ(file.getDumpFileLimit(), 1u);
  EXPECT_EQ(file.getDaysToKeepFailedJobDumpFiles(), 30u);
  EXPECT_TRUE(linesOf("getDumpFileLimit").empty());

  setConfig("nDUMPFILELIMIT", "5");
  setConfig("nDAYSTOKEEPFAILEDJOBDUMPFILES", "0");
  EXPECT_EQ(file.getDumpFileLimit(), 5u);
  EXPECT_EQ(file.getDaysToKeepFailedJobDumpFiles(), 0u);
  EXPECT_EQ(linesOf("getDumpFileLimit"), std::vector<std::string>{"4 Loaded nDUMPFILELIMIT [5]"});
  EXPECT_EQ(linesOf("getDaysToKeepFailedJobDumpFiles"),
            std::vector<std::string>{"4 Loaded nDAYSTOKEEPFAILEDJOBDUMPFILES [0]"});

  testing::internal::CaptureStderr();  // the host says a bad value once there
  // A text that is not a number gives the default 1, not the last good value 5.
  setConfig("nDUMPFILELIMIT", "five");
  EXPECT_EQ(file.getDumpFileLimit(), 1u);
  testing::internal::GetCapturedStderr();

  setConfig("nDUMPFILELIMIT", "4294967295");  // logged as the value taken, not as -1
  EXPECT_EQ(file.getDumpFileLimit(), 4294967295u);
  EXPECT_TRUE(logged("getDumpFileLimit", 4, "Loaded nDUMPFILELIMIT [4294967295]"));
  setConfig("nDAYSTOKEEPFAILEDJOBDUMPFILES", "4294967295");
  EXPECT_EQ(file.getDaysToKeepFailedJobDumpFiles(), 4294967295u);
  EXPECT_TRUE(logged("getDaysToKeepFailedJobDumpFiles", 4,
                     "Loaded nDAYSTOKEEPFAILEDJOBDUMPFILES [4294967295]"));
}

}  // namespace
