// Tests of the host's configuration lookups, CKaString and CKaError.
#include "host/platforminfo.h"

#include <gtest/gtest.h>

#include <string>

#include "host/admin.h"
#include "host/kastring.h"
#include "os/overrides.h"
#include "support/temp_home.h"

namespace {

using srmhost::admin::setConfigValue;

class HostPlatformInfo : public TempHomeTest {
 protected:
  // The base TearDown has to be called by hand, since this override replaces it; it runs last,
  // after the settings and overrides are cleared.
  void TearDown() override {
    srmhost::admin::clearConfigValues();
    srmos::resetOverrides();
    TempHomeTest::TearDown();
  }
};

// The 32-bit limit has to be checked explicitly, because unsigned long is 64 bits wide on many
// platforms. Signs, trailing letters and hexadecimal are refused as a whole, so "12abc" does not
// yield 12.
TEST_F(HostPlatformInfo, GetNumberReadsOnlyWhole32BitNumbers) {
  const struct {
    const char* text;
    bool set;
    unsigned long want;
  } kCases[] = {
      {"0", true, 0},
      {"7", true, 7},
      {"4294967295", true, 4294967295UL},
      {"4294967296", false, 5},  // beyond 32 bits: not wrapped into a small number
      {"", false, 5},
      {"-1", false, 5},
      {"12abc", false, 5},
      {"0x10", false, 5},
      {"99999999999", false, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    setConfigValue("SRM", "nDUMPFILELIMIT", c.text);
    // Set afresh for each row; a refused text must leave this 5, which is why the failing rows
    // expect it.
    unsigned long value = 5;
    EXPECT_EQ(HXPlatformInfo().getNumber("SRM", "nDUMPFILELIMIT", &value) != 0, c.set);
    EXPECT_EQ(value, c.want);
  }
}

TEST_F(HostPlatformInfo, GetNumberOfAnUnsetKeyKeepsTheDefault) {
  // The section exists but lacks the first key, so the miss is for the key alone; the second read
  // then shows the file was loaded.
  writeConfig("[SRM]\nnDAYSTOKEEPFAILEDJOBDUMPFILES = 12\n");
  unsigned long value = 1;
  EXPECT_EQ(HXPlatformInfo().getNumber("SRM", "nDUMPFILELIMIT", &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_NE(HXPlatformInfo().getNumber("SRM", "nDAYSTOKEEPFAILEDJOBDUMPFILES", &value), 0);
  EXPECT_EQ(value, 12u);
}

// Said once on standard error and once in the debug log at level -1, naming the file and the
// line; a long value is quoted to its first 200 bytes.
TEST_F(HostPlatformInfo, ABadNumberIsSaidOnceOnStandardErrorAndInTheLog) {
  const std::string huge = "1" + std::string(10 * 1024 * 1024, ' ') + "x";
  writeConfig("[SRM]\nnDUMPFILELIMIT = three\nnDAYSTOKEEPFAILEDJOBDUMPFILES = " + huge + "\n");
  unsigned long value = 1;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    HXPlatformInfo().getNumber("SRM", "nDUMPFILELIMIT", &value);
    HXPlatformInfo().getNumber("SRM", "nDAYSTOKEEPFAILEDJOBDUMPFILES", &value);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string conf = (home_ / "host.conf").string();
  const std::string three = conf +
                            " line 2: [SRM] nDUMPFILELIMIT = 'three' is not a number from 0 to "
                            "4294967295; using 1 instead";
  const std::string cut = conf + " line 3: [SRM] nDAYSTOKEEPFAILEDJOBDUMPFILES = '1" +
                          std::string(199, ' ') +
                          "...' (10485762 bytes) is not a number from 0 to 4294967295; using 1 "
                          "instead";
  EXPECT_EQ(said, "srmhost: " + three + "\nsrmhost: " + cut + "\n");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" lvl=-1 srmhost: " + three), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" lvl=-1 srmhost: " + cut), std::string::npos) << lines[1];
}

// Used as the hostName override, so the expected name does not depend on the machine running the
// test.
int answerHostName(std::string* name) {
  *name = "node7.example.com";
  return 0;
}

TEST_F(HostPlatformInfo, FocusClientAndItsHostName) {
  // With no client configured, the focus client takes the host's name, and looking up that name
  // gives it back.
  srmos::overrides().hostName = answerHostName;
  EXPECT_STREQ(HXPI_Focus::getFocusClientName(true), "node7.example.com");
  char buffer[1024] = "";
  ASSERT_NE(HXPlatformInfo().getClientHostName("node7.example.com", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "node7.example.com");

  // Once set, the configured name wins over the host's, even though an earlier call already
  // answered with the host name. Its address comes from Client/HostName, while other clients are
  // found by name under Clients.
  setConfigValue("Client", "Name", "payroll");
  setConfigValue("Client", "HostName", "payroll.example.com");
  setConfigValue("Clients", "web", "web1.example.com");
  EXPECT_STREQ(HXPI_Focus::getFocusClientName(true), "payroll");
  ASSERT_NE(HXPlatformInfo().getClientHostName("payroll", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "payroll.example.com");
  ASSERT_NE(HXPlatformInfo().getClientHostName("web", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "web1.example.com");
}

TEST_F(HostPlatformInfo, ClientHostNameFailsWithoutTouchingTheBuffer) {
  setConfigValue("Client", "Name", "payroll");
  setConfigValue("Clients", "web", "web1.example.com");
  char buffer[8] = "keep";
  EXPECT_EQ(HXPlatformInfo().getClientHostName("unknown", buffer, sizeof buffer), 0);
  EXPECT_EQ(HXPlatformInfo().getClientHostName(nullptr, buffer, sizeof buffer), 0);
  EXPECT_EQ(HXPlatformInfo().getClientHostName("web", buffer, sizeof buffer), 0) << "too long";
  EXPECT_STREQ(buffer, "keep");
  // "web1.example.com" has 16 characters, so 17 bytes with the terminator is the smallest buffer
  // that succeeds; the 8 bytes above are refused without a partial copy.
  char exact[17];
  EXPECT_NE(HXPlatformInfo().getClientHostName("web", exact, sizeof exact), 0);
  EXPECT_STREQ(exact, "web1.example.com");
}

TEST(HostKaString, NumbersAreWrittenAlikeByConstructorsAndAppends) {
  const std::int64_t job = -900;
  const unsigned long subclient = 4294967295UL;
  // 4294967295 would come out as -1 if it passed through a signed 32-bit type, and -900 must keep
  // its sign.
  EXPECT_STREQ((CKaString("SC_") + subclient + "_JOB_" + job).c_str(), "SC_4294967295_JOB_-900");
  EXPECT_EQ(CKaString("x") + CKaString(job), CKaString("x") + job);
  EXPECT_STREQ(CKaString(-7).c_str(), "-7");
  // A char is taken as text, not as its numeric code, and a null pointer gives an empty string.
  EXPECT_STREQ(CKaString('*').c_str(), "*");
  EXPECT_STREQ(CKaString(static_cast<const char*>(nullptr)).c_str(), "");
}

TEST(HostKaString, FindAndSubStrStayInsideTheText) {
  const CKaString name("SRMUxFSDump_SC_7_JOB_900_ITR_3.txt");
  // Positions count from 0: "JOB" starts at 17, its number at 21, the dot is at 30, and the length
  // is 34. A start that is negative or past the end finds nothing.
  EXPECT_EQ(name.Find("JOB", 0), 17);
  EXPECT_EQ(name.Find('_', 21), 24);
  EXPECT_EQ(name.Find("JOB", 18), -1);
  EXPECT_EQ(name.Find('.', -1), -1);
  EXPECT_EQ(name.Find('.', 1000), -1);
  EXPECT_STREQ(name.SubStr(21, 3).c_str(), "900");
  // A count running past the end is clipped to the three characters left, whereas a negative
  // count, a negative start or a start equal to the length gives an empty string.
  EXPECT_STREQ(name.SubStr(31, 100).c_str(), "txt");
  EXPECT_STREQ(name.SubStr(21, -2).c_str(), "");
  EXPECT_STREQ(name.SubStr(-1, 3).c_str(), "");
  EXPECT_STREQ(name.SubStr(34, 1).c_str(), "");
}

TEST(HostKaError, DefaultIsNoError) {
  EXPECT_FALSE(CKaError().IsErrorSet());
  const CKaError failed(2);
  EXPECT_TRUE(failed.IsErrorSet());
  EXPECT_EQ(failed.GetErrorCode(), 2u);
}

}  // namespace
