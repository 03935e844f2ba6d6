// Tests of the operating-system descriptions against set answers of the OS layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os_answers.h"
#include "srm/platform.h"

namespace {

// A version answer of a Windows family (platform ids 1 and 2) or of Linux (3).
srmos::ExtendedVersionRecord version(std::uint32_t platformId, std::uint32_t major,
                                     std::uint32_t minor, std::uint8_t productType = 0,
                                     std::uint16_t suiteMask = 0) {
  srmos::ExtendedVersionRecord v;
  v.platformId = platformId;
  v.major = major;
  v.minor = minor;
  // The build and the service pack are the same in each answer made here, so the tables can check
  // them as constants.
  v.build = 2600;
  v.servicePack = "Service Pack 2";
  // The service pack numbers reach a result only through the extended query. The text "Service
  // Pack 2" also arrives through the plain one.
  v.servicePackMajor = 2;
  v.servicePackMinor = 1;
  v.productType = productType;
  v.suiteMask = suiteMask;
  return v;
}

// The version answer of a row of the product table: the extended record, with no product
// type, suite or R2 metric unless a builder gives one.
struct ProductAnswer {
  std::uint32_t platformId;
  std::uint32_t major;
  std::uint32_t minor;
  bool extended = true;  // false: the extended query fails, the plain one answers
  std::uint8_t productType = 0;
  std::uint16_t suiteMask = 0;
  int r2Metric = 0;

  ProductAnswer notExtended() const {
    ProductAnswer a = *this;
    a.extended = false;
    return a;
  }
  ProductAnswer product(std::uint8_t type) const {
    ProductAnswer a = *this;
    a.productType = type;
    return a;
  }
  ProductAnswer suite(std::uint16_t mask) const {
    ProductAnswer a = *this;
    a.suiteMask = mask;
    return a;
  }
  ProductAnswer r2(int metric) const {
    ProductAnswer a = *this;
    a.r2Metric = metric;
    return a;
  }
};

// Windows 9x (platform id 1) and Windows NT (2).
ProductAnswer win9x(std::uint32_t major, std::uint32_t minor) { return {1, major, minor}; }
ProductAnswer nt(std::uint32_t major, std::uint32_t minor) { return {2, major, minor}; }

srmos::ExtendedVersionRecord linuxVersion() {
  srmos::ExtendedVersionRecord v;
  v.platformId = 3;
  v.major = 6;
  v.minor = 1;
  v.build = 27;
  // This text ends up in the version field of platformUname, in the place where a Windows answer
  // has its service pack.
  v.kernelVersion = "#1 SMP PREEMPT_DYNAMIC Debian 6.1.27-1";
  return v;
}

srmos::SystemInfo processor(std::uint16_t architecture, std::uint16_t level, std::uint16_t revision,
                            std::uint32_t count, std::uint32_t type = 0) {
  srmos::SystemInfo s;
  s.architecture = architecture;
  s.level = level;
  // The revision holds the model in its high byte and the stepping in its low byte: 0x0F0B reads
  // as Model 15 Stepping 11.
  s.revision = revision;
  s.processorCount = count;
  s.processorType = type;
  s.machine = "x86_64";
  return s;
}

class PlatformOS : public PlatformTest {
 protected:
  void SetUp() override {
    // This must come first, because the base SetUp replaces answers() with a new value and would
    // wipe the host entry set below.
    PlatformTest::SetUp();
    answerNames();
    // The bytes 00 00 00 AB give the host id 0xAB, which platformUname writes as "AB" without
    // leading zeros. The length is explicit because the text starts with a nul.
    answers().hostEntry = entryWithAddress(std::string("\x00\x00\x00\xAB", 4));
    answerSystem(processor(srmos::kArchitectureX64, 6, 0x0F0B, 4));
  }

  static LD_utsname_s filledRecord() {
    LD_utsname_s record;
    // The list holds pointers to the arrays inside record, so the loop writes to the record
    // itself. A field that still reads "before" after a call was not written by it.
    for (char* field : {record.sysname, record.nodename, record.release, record.version,
                        record.machine, record.hostid}) {
      std::strcpy(field, "before");
    }
    return record;
  }
};

TEST_F(PlatformOS, ProductTableRowByRow) {
  const struct {
    ProductAnswer answer;
    const char* osName;
    int osType;
  } kCases[] = {
      {win9x(4, 0), "Windows 95", 8},
      {nt(4, 0).notExtended().product(1), "Windows NT", 1},
      {nt(4, 0).product(1), "Windows NT Workstation", 12},
      {nt(4, 0).product(2), "Windows NT Domain Controller", 19},
      {nt(4, 0).product(3), "Windows NT Server", 11},
      {nt(4, 0).product(4), "Windows NT", 1},
      {win9x(4, 10), "Windows 98", 9},
      {win9x(4, 90), "Windows ME", 7},
      {win9x(4, 20), "Windows 4.20", 10},
      {nt(5, 0).notExtended().product(3), "Windows 2000", 2},
      {nt(5, 0).product(1), "Windows 2000 Professional", 13},
      {nt(5, 0).product(2), "Windows 2000 Domain Controller", 20},
      {nt(5, 0).product(3).suite(0x0082), "Windows 2000 Advanced Server", 15},
      {nt(5, 0).product(3).suite(0x0080), "Windows 2000 Datacenter Server", 16},
      {nt(5, 0).product(3), "Windows 2000 Server", 14},
      {nt(5, 0).product(5), "Windows 2000", 2},
      {nt(5, 1).product(1).suite(0x0200), "Windows XP Home Edition", 17},
      {nt(5, 1).product(1).suite(0x0300), "Windows XP Professional", 18},  // the whole mask counts
      {nt(5, 1).product(3).suite(0x0200), "Windows 5.1", 10},
      {nt(5, 1).notExtended().product(1).suite(0x0200), "Windows 5.1", 10},
      {nt(5, 2).product(1).suite(0x0002).r2(1), "Windows Server 2003 R2 family Enterprise Edition",
       21},
      {nt(5, 2).product(3).suite(0x0082), "Windows Server 2003 family Enterprise Edition", 21},
      {nt(5, 2).product(3).suite(0x0480), "Windows Server 2003 family Datacenter Edition", 22},
      {nt(5, 2).product(3).suite(0x0400).r2(2), "Windows Server 2003 R2 family Web Edition", 24},
      {nt(5, 2).product(3), "Windows Server 2003 family", 23},
      {nt(5, 2).notExtended().product(3).suite(0x0002).r2(1), "Windows 5.2", 10},
      {nt(5, 3).product(3), "Windows 5.3", 10},
      {nt(6, 0).notExtended().product(1), "Windows Vista Or Windows Server 2008", 0},
      {nt(6, 0).product(1), "Windows Vista", 28},
      {nt(6, 0).product(3), "Windows Server 2008", 29},
      {nt(6, 1).notExtended().product(1), "Windows 7 Or Windows Server 2008 R2", 0},
      {nt(6, 1).product(1), "Windows 7", 28},
      {nt(6, 1).product(2), "Windows Server 2008 R2", 29},
      {nt(6, 2).product(1), "Windows", 0},
      {nt(10, 0).product(1), "Windows 10.0", 10},
      {nt(3, 51).product(1), "Windows 3.51", 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.osName);
    const ProductAnswer& a = c.answer;
    answerVersion(version(a.platformId, a.major, a.minor, a.productType, a.suiteMask),
                  a.extended ? 0 : EINVAL);
    answers().r2Metric = a.r2Metric;
    LD_OSInformation_s info;
    int error = -7;
    ASSERT_TRUE(platformOSInformation(info, error));
    EXPECT_EQ(info.osName, c.osName);
    EXPECT_EQ(info.osType, c.osType);
    EXPECT_EQ(info.vendorName, "Microsoft Corporation");
    EXPECT_EQ(info.majorVersion, a.major);
    EXPECT_EQ(info.minorVersion, a.minor);
    EXPECT_EQ(info.buildNumber, 2600u);
    EXPECT_EQ(info.csdVersion, "Service Pack 2");
    EXPECT_EQ(info.servicePackMajor, a.extended ? 2u : 0u);
    EXPECT_EQ(info.servicePackMinor, a.extended ? 1u : 0u);
    EXPECT_EQ(info.osFamily, 1);
    EXPECT_EQ(error, -7);
  }
}

TEST_F(PlatformOS, WithoutAVersionTheDescriptionKeepsItsResetValues) {
  answerVersion(version(2, 5, 1, 1), EINVAL);
  answers().versionError = EFAULT;
  LD_OSInformation_s info;
  info.vendorName = "stale";
  info.osName = "stale";
  info.csdVersion = "stale";
  info.majorVersion = info.minorVersion = info.buildNumber = 9;
  info.servicePackMajor = info.servicePackMinor = 9;
  info.osFamily = info.osType = 9;
  int error = 0;
  EXPECT_FALSE(platformOSInformation(info, error));
  // Both queries fail with different codes, and the one reported is that of the plain query, not
  // the extended query's EINVAL.
  EXPECT_EQ(error, EFAULT);
  // The reset values are texts of their own, not empty ones, so a caller can display them even
  // after a failure.
  EXPECT_EQ(info.vendorName, "Unknown Vendor Name");
  EXPECT_EQ(info.osName, "Unknown Operating System");
  EXPECT_EQ(info.csdVersion, "");
  for (const std::uint32_t n : {info.majorVersion, info.minorVersion, info.buildNumber,
                                info.servicePackMajor, info.servicePackMinor}) {
    EXPECT_EQ(n, 0u);
  }
  EXPECT_EQ(info.osFamily, 0);
  EXPECT_EQ(info.osType, 0);
}

TEST_F(PlatformOS, LinuxIsDescribedFromItsKernelAndOsRelease) {
  answerVersion(linuxVersion());
  const struct {
    const char* name;
    // The two texts go separate ways: the first becomes the vendor name, the second both the
    // system name and the distribution.
    srmos::OsRelease release;
    int releaseError;
    const char* vendorName;
    const char* osName;
    const char* distribution;
  } kCases[] = {
      {"os-release",
       {"Debian GNU/Linux", "Debian GNU/Linux 12 (bookworm)"},
       0,
       "Debian GNU/Linux",
       "Debian GNU/Linux 12 (bookworm)",
       "Debian GNU/Linux 12 (bookworm)"},
      {"without the file", {}, ENOENT, "Unknown Vendor Name", "Linux", ""},
      {"without its keys", {}, 0, "Unknown Vendor Name", "Linux", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A missing os-release file is not an error for either function: the row with ENOENT expects
    // success, fallback names and an untouched code.
    answerOsRelease(c.release, c.releaseError);
    LD_OSInformation_s info;
    int error = -7;
    ASSERT_TRUE(platformOSInformation(info, error));
    EXPECT_EQ(info.vendorName, c.vendorName);
    EXPECT_EQ(info.osName, c.osName);
    EXPECT_EQ(info.majorVersion, 6u);
    EXPECT_EQ(info.minorVersion, 1u);
    EXPECT_EQ(info.buildNumber, 27u);
    EXPECT_EQ(info.csdVersion, "");
    EXPECT_EQ(info.servicePackMajor, 0u);
    EXPECT_EQ(info.osFamily, 2);
    EXPECT_EQ(info.osType, 0);

    std::string distribution = "stale";
    ASSERT_TRUE(platformOSDistribution(distribution, error));
    EXPECT_EQ(distribution, c.distribution);
    EXPECT_EQ(error, -7);
  }

  std::string name, csd = "stale";
  unsigned long major = 0, minor = 0, build = 0;
  int error = -7;
  ASSERT_TRUE(platformOSVersionNumeric(name, major, minor, build, csd, error));
  // The numeric query answers plain "Linux" and not the distribution's name.
  EXPECT_EQ(name, "Linux");
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 1u);
  EXPECT_EQ(build, 27u);
  EXPECT_EQ(csd, "");

  LD_utsname_s record = filledRecord();
  ASSERT_TRUE(platformUname(record, error));
  EXPECT_STREQ(record.sysname, "Linux");
  EXPECT_STREQ(record.nodename, "HOST");
  // The release holds only major and minor. The third number, 27, appears in the version field as
  // the build.
  EXPECT_STREQ(record.release, "6.1");
  EXPECT_STREQ(record.version, "Build 27: #1 SMP PREEMPT_DYNAMIC Debian 6.1.27-1");
  EXPECT_STREQ(record.machine, "x86_64");
  EXPECT_STREQ(record.hostid, "AB");

  std::string cpu;
  ASSERT_TRUE(platformTypeOfCPU(cpu, error));
  EXPECT_EQ(cpu, "x64 Family 6: CPUs 4");
  EXPECT_EQ(error, -7);
}

TEST_F(PlatformOS, DistributionIsEmptyForAnyOtherAnswer) {
  // Readable distribution texts are installed on purpose, so the empty result comes from the
  // version being a Windows one and not from a missing file.
  answerOsRelease({"Debian GNU/Linux", "Debian GNU/Linux 12 (bookworm)"});
  answerVersion(version(2, 6, 1, 1));
  std::string distribution = "stale";
  int error = -7;
  EXPECT_TRUE(platformOSDistribution(distribution, error));
  EXPECT_EQ(distribution, "");
  answers().versionError = EFAULT;
  distribution = "stale";
  // The failing version query is not passed on to the caller: the function still returns true,
  // with an empty text and the code at -7.
  EXPECT_TRUE(platformOSDistribution(distribution, error));
  EXPECT_EQ(distribution, "");
  EXPECT_EQ(error, -7);
}

TEST_F(PlatformOS, SysnameTableRowByRow) {
  const struct {
    std::uint32_t platformId, major, minor;
    const char* sysname;
  } kCases[] = {
      {1, 4, 0, "Windows 95"},
      {1, 4, 10, "Windows 98"},
      {1, 4, 90, "Windows ME"},
      {1, 4, 3, "Windows 9x???"},
      {1, 5, 0, "before"},
      {2, 4, 0, "Windows NT"},
      {2, 4, 10, "Windows NT"},
      {2, 5, 0, "Windows 2000"},
      {2, 5, 1, "Windows XP"},
      {2, 5, 2, "Windows 2000 ???"},
      {2, 6, 0, "Windows NT ???"},
      {2, 3, 51, "Windows NT ???"},
      {0, 5, 1, "???"},
      {4, 6, 1, "???"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sysname);
    answerVersion(version(c.platformId, c.major, c.minor));
    LD_utsname_s record = filledRecord();
    HXLastError error;
    ASSERT_TRUE(platformUname(record, &error));
    EXPECT_STREQ(record.sysname, c.sysname);
    EXPECT_STREQ(record.nodename, "HOST");
    // EXPECT_EQ with a std::string compares the text of the array, whereas two C strings would
    // need EXPECT_STREQ.
    EXPECT_EQ(record.release, std::to_string(c.major) + "." + std::to_string(c.minor));
    EXPECT_STREQ(record.version, "Build 2600: Service Pack 2");
    EXPECT_STREQ(record.hostid, "AB");
    EXPECT_EQ(error.number(), 0u);
  }
}

TEST_F(PlatformOS, ProcessorTablesRowByRow) {
  using namespace srmos;
  const struct {
    SystemInfo system;
    // The major version chooses the form. x86 under 4 or 5 shows family, model and stepping; under
    // 3 only the processor type counts, so 586 gives "x86 Family" and 486 gives nothing after the
    // prefix.
    std::uint32_t major;
    // The suffix ": CPUs n" needs more than one processor. MIPS and PPC never show it in these
    // rows, even with two. Itanium under version 4 loses its family here but keeps the count,
    // which leaves "Intel: : CPUs 2".
    const char* machine;      // platformUname
    // The x86 texts are the machine texts without "Intel:", so they start with a space. The x64
    // processors are described here although platformUname does not know them, and their count is
    // left out under version 3.
    const char* description;  // platformTypeOfCPU
  } kCases[] = {
      {processor(kArchitectureX86, 6, 0x0F0B, 2), 5,
       "Intel: x86 Family 6 Model 15 Stepping 11: CPUs 2",
       " x86 Family 6 Model 15 Stepping 11: CPUs 2"},
      {processor(kArchitectureX86, 6, 0x0F0B, 1), 4, "Intel: x86 Family 6 Model 15 Stepping 11",
       " x86 Family 6 Model 15 Stepping 11"},
      {processor(kArchitectureX86, 5, 0x0203, 2, 586), 3, "Intel: x86 Family", " x86 Family"},
      {processor(kArchitectureX86, 5, 0x0203, 2, 486), 3, "Intel: ", " "},
      {processor(kArchitectureMips, 4, 0, 2), 5, "MIPS", "MIPS"},
      {processor(kArchitectureAlpha, 21164, 0, 2), 5, "Alpha 21164: CPUs 2", "Alpha 21164: CPUs 2"},
      {processor(kArchitectureAlpha, 21164, 0, 1), 5, "Alpha 21164", "Alpha 21164"},
      {processor(kArchitecturePowerPC, 4, 0, 2), 5, "PPC", "PPC"},
      {processor(kArchitectureItanium, 31, 0, 2), 5, "Intel: Itanium Family 31: CPUs 2",
       "Itanium Family 31: CPUs 2"},
      {processor(kArchitectureItanium, 31, 0, 2), 4, "Intel: : CPUs 2",
       "Itanium Family 31: CPUs 2"},
      {processor(kArchitectureItanium, 31, 0, 1), 6, "Intel: Itanium Family 31",
       "Itanium Family 31"},
      {processor(kArchitectureX64, 6, 0x0F0B, 4), 5, "??? ???", "x64 Family 6: CPUs 4"},
      {processor(kArchitectureX64, 6, 0x0F0B, 1), 5, "??? ???", "x64 Family 6"},
      {processor(kArchitectureX64, 6, 0x0F0B, 4), 3, "??? ???", "x64 Family 6"},
      {processor(kArchitectureArm64, 0, 0, 8), 6, "??? ???", "??? ???"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.machine);
    // Platform id 2 is fixed, so the differences between rows come from the major version and the
    // processor alone.
    answerVersion(version(2, c.major, 0));
    answerSystem(c.system);
    LD_utsname_s record = filledRecord();
    int error = -7;
    ASSERT_TRUE(platformUname(record, error));
    EXPECT_STREQ(record.machine, c.machine);
    std::string description = "stale";
    ASSERT_TRUE(platformTypeOfCPU(description, error));
    EXPECT_EQ(description, c.description);
    EXPECT_EQ(error, -7);
  }
}

TEST_F(PlatformOS, VersionNamesRowByRow) {
  const struct {
    std::uint32_t platformId, major, minor;
    const char* name;
  } kCases[] = {
      {2, 4, 0, "Windows NT"},   {1, 4, 0, "Windows 95"},
      {1, 4, 10, "Windows 98"},  {1, 4, 90, "Windows ME"},
      {1, 4, 1, "Windows ???"},  {2, 5, 0, "Windows 2000"},
      {2, 5, 1, "Windows XP"},   {2, 5, 2, "Windows Server 2003 family"},
      {2, 5, 3, "Windows ???"},  {2, 6, 0, "Windows ???"},
      {2, 3, 51, "Windows ???"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    answerVersion(version(c.platformId, c.major, c.minor));
    std::string name, csd;
    unsigned long major = 0, minor = 0, build = 0;
    int error = -7;
    ASSERT_TRUE(platformOSVersionNumeric(name, major, minor, build, csd, error));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(build, 2600u);
    EXPECT_EQ(csd, "Service Pack 2");
    EXPECT_EQ(error, -7);
  }
}

TEST_F(PlatformOS, FailedVersionQueriesLeaveZerosAndEmptyTexts) {
  answerVersion(version(2, 5, 1));
  // Only the plain query fails. The extended one would still answer, so the failures below show
  // that both functions depend on the plain one.
  answers().versionError = EFAULT;
  std::string name = "stale", csd = "stale";
  unsigned long major = 9, minor = 9, build = 9;
  int error = 0;
  EXPECT_FALSE(platformOSVersionNumeric(name, major, minor, build, csd, error));
  EXPECT_EQ(error, EFAULT);
  EXPECT_EQ(name, "");
  EXPECT_EQ(csd, "");
  EXPECT_EQ(major + minor + build, 0u);

  std::string description = "stale";
  // Cleared so that the next check sees the code of platformTypeOfCPU and not the one left by the
  // call before.
  error = 0;
  EXPECT_FALSE(platformTypeOfCPU(description, error));
  EXPECT_EQ(error, EFAULT);
  EXPECT_EQ(description, "");
}

// The blocks show how far a call gets before it fails. The host id is needed before the node name
// is written, yet its own field is filled only after the version has been read.
TEST_F(PlatformOS, UnameFailuresLeaveWhatWasNotYetWritten) {
  answerVersion(version(2, 5, 1));
  {
    SCOPED_TRACE("host id: the number alone, severity as it was");
    answers().hostEntryError = -2;
    LD_utsname_s record = filledRecord();
    // A severity that differs from the one other failures set. It shows that a host id failure
    // replaces the number, 7 by the resolver's code, but keeps minor.
    HXLastError error(7, HXLE_MINOR);
    EXPECT_FALSE(platformUname(record, &error));
    EXPECT_EQ(error.number(), 0xFFFFFFFEul);
    EXPECT_TRUE(error.isMinor());
    EXPECT_STREQ(record.nodename, "before");
    EXPECT_STREQ(record.hostid, "before");
    int code = 0;
    EXPECT_FALSE(platformUname(record, code));
    // The int form returns the code with its sign. The record above holds the same -2 as the
    // 32-bit value 0xFFFFFFFE.
    EXPECT_EQ(code, -2);
    EXPECT_FALSE(platformUname(record, nullptr));
    answers().hostEntryError = 0;
  }
  {
    SCOPED_TRACE("computer name");
    answers().computerNameError = EFAULT;
    LD_utsname_s record = filledRecord();
    HXLastError error(7, HXLE_MINOR);
    EXPECT_FALSE(platformUname(record, &error));
    EXPECT_EQ(error.number(), static_cast<unsigned long>(EFAULT));
    // Unlike the host id failure, this one sets number and severity together, so the preset minor
    // is gone.
    EXPECT_TRUE(error.isCritical());
    EXPECT_STREQ(record.nodename, "before");
    int code = 0;
    EXPECT_FALSE(platformUname(record, code));
    EXPECT_EQ(code, EFAULT);
    answers().computerNameError = 0;
  }
  {
    SCOPED_TRACE("computer name too long");
    // The name limit here is 256 bytes: 257 fail as a whole and are not cut, although a long
    // version text is cut to its field.
    answers().computerName = std::string(257, 'c');
    LD_utsname_s record = filledRecord();
    int code = 0;
    EXPECT_FALSE(platformUname(record, code));
    EXPECT_EQ(code, ENAMETOOLONG);
    EXPECT_STREQ(record.nodename, "before");
    answers().computerName = std::string(256, 'c');
    EXPECT_TRUE(platformUname(record, code));
    EXPECT_EQ(record.nodename, answers().computerName);
    // The version block below expects "HOST" in the node name, so the short name has to be back
    // before it runs.
    answers().computerName = "HOST";
  }
  {
    SCOPED_TRACE("version");
    answers().versionError = EFAULT;
    LD_utsname_s record = filledRecord();
    HXLastError error;
    EXPECT_FALSE(platformUname(record, &error));
    EXPECT_EQ(error.number(), static_cast<unsigned long>(EFAULT));
    EXPECT_TRUE(error.isCritical());
    EXPECT_STREQ(record.nodename, "HOST");  // written before the version was asked
    for (const char* field :
         {record.sysname, record.release, record.version, record.machine, record.hostid}) {
      EXPECT_STREQ(field, "before");
    }
  }
}

TEST_F(PlatformOS, LongTextsAreCutToTheFieldAtACharacterBoundary) {
  srmos::ExtendedVersionRecord v = version(2, 5, 1);
  v.servicePack.clear();
  for (int i = 0; i < 100; ++i) v.servicePack += "\xC3\xA9";  // 200 bytes of two-byte letters
  // Doubles the text to 400 bytes, far more than the field can take along with its 12-byte prefix.
  v.servicePack += v.servicePack;
  answerVersion(v);
  LD_utsname_s record;
  ASSERT_TRUE(platformUname(record, nullptr));
  const std::string text = record.version;
  EXPECT_EQ(text.size(), 256u);  // "Build 2600: " and 122 letters; a 123rd would be split
  // The 14 bytes are the 12 of "Build 2600: " and the 2 of the first letter.
  EXPECT_EQ(text.compare(0, 14, "Build 2600: \xC3\xA9"), 0);
  // A9 is the second byte of the letter, so the text ends with a whole one and not with a lone C3.
  EXPECT_EQ(text.back(), '\xA9');
}

TEST_F(PlatformOS, MemoryIsRoundedToTheMiBAboveTheWholeMiBBelow) {
  constexpr std::uint64_t kMiB = 1048576;
  const struct {
    std::uint64_t total;
    // The result is the count of whole MiB plus one. An exact 512 MiB therefore becomes 513, one
    // byte less has 511 whole MiB and becomes 512, and zero becomes 1 MiB.
    std::uint64_t bytes;
  } kCases[] = {
      {512 * kMiB, 513 * kMiB},
      {512 * kMiB - 1, 512 * kMiB},
      {512 * kMiB + 1, 513 * kMiB},
      {0, kMiB},
      {UINT64_MAX, UINT64_MAX / kMiB * kMiB},  // no wrap to nothing
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.total);
    answerMemory(c.total);
    std::uint64_t bytes = 0;
    int error = -7;
    ASSERT_TRUE(platformSystemRAM(bytes, error));
    // For the largest total, adding one MiB would reach 2 to the power of 64 and wrap to 0, so the
    // expected result stays at the whole MiB below.
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(error, -7);
  }
  answerMemory(0, EFAULT);
  std::uint64_t bytes = 99;
  int error = 0;
  EXPECT_FALSE(platformSystemRAM(bytes, error));
  // A failure resets the size to 0 and does not keep the caller's 99.
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(error, EFAULT);
}

TEST_F(PlatformOS, ProcessorCountIsTheSystems) {
  answerSystem(processor(srmos::kArchitectureX64, 6, 0, 48));
  unsigned int count = 0;
  int error = -7;
  ASSERT_TRUE(platformNumberOfCPUs(count, error));
  EXPECT_EQ(count, 48u);
  EXPECT_EQ(error, -7);
}

// The running system, described by the library, against what the kernel says itself.
std::string kernelFile(const char* name) {
  // Reads the first line without its newline. A file that cannot be opened gives an empty text.
  std::ifstream in(std::string("/proc/sys/kernel/") + name);
  std::string text;
  std::getline(in, text);
  return text;
}

TEST(PlatformThisMachine, IsDescribedAsTheLinuxItIs) {
  const std::string release = kernelFile("osrelease");
  std::istringstream numbers(release);
  unsigned long major = 0, minor = 0;
  char dot = 0;
  // From a release such as 6.1.27-1 this takes 6, the dot and 1, and ignores the rest, because the
  // library's release field has only these two numbers.
  numbers >> major >> dot >> minor;

  LD_utsname_s record;
  HXLastError error;
  ASSERT_TRUE(platformUname(record, &error));
  EXPECT_STREQ(record.sysname, "Linux");
  EXPECT_EQ(record.nodename, kernelFile("hostname"));
  EXPECT_EQ(record.release, std::to_string(major) + "." + std::to_string(minor));
  // rfind with position 0 looks only at the start of the text, so a result of 0 means that it
  // begins with "Build ".
  EXPECT_EQ(std::string(record.version).rfind("Build ", 0), 0u);
  EXPECT_NE(std::string(record.version).find(kernelFile("version")), std::string::npos);
#if defined(__x86_64__)
  EXPECT_STREQ(record.machine, "x86_64");
#endif
  unsigned long id = 0;
  int code = 0;
  ASSERT_TRUE(platformHostid(id, code));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%lX", id);
  EXPECT_STREQ(record.hostid, hex);

  LD_OSInformation_s info;
  ASSERT_TRUE(platformOSInformation(info, code));
  EXPECT_EQ(info.osFamily, 2);
  EXPECT_EQ(info.osType, 0);
  EXPECT_EQ(info.majorVersion, major);
  EXPECT_EQ(info.minorVersion, minor);
  EXPECT_EQ(info.csdVersion, "");
  std::string distribution;
  ASSERT_TRUE(platformOSDistribution(distribution, code));
  // Checked only where the file can be opened, since without it the vendor keeps its fallback and
  // the distribution is empty.
  if (std::ifstream("/etc/os-release")) {
    EXPECT_NE(info.vendorName, "Unknown Vendor Name");
    EXPECT_EQ(info.osName, distribution);
    EXPECT_FALSE(distribution.empty());
  }

  unsigned int count = 0;
  ASSERT_TRUE(platformNumberOfCPUs(count, code));
  EXPECT_EQ(count, std::thread::hardware_concurrency());
  std::string cpu;
  ASSERT_TRUE(platformTypeOfCPU(cpu, code));
#if defined(__x86_64__)
  EXPECT_EQ(cpu.rfind("x64 Family ", 0), 0u) << cpu;
  // With a single processor the description has no count, so there is nothing to look for.
  if (count > 1) {
    EXPECT_NE(cpu.find(": CPUs " + std::to_string(count)), std::string::npos) << cpu;
  }
#endif
}

TEST(PlatformThisMachine, MemoryIsTheKernelsTotal) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  in >> key >> kilobytes;
  // The test relies on the total being the first entry of the file. This check stops it if another
  // number was read.
  ASSERT_EQ(key, "MemTotal:");
  std::uint64_t bytes = 0;
  int error = 0;
  ASSERT_TRUE(platformSystemRAM(bytes, error));
  EXPECT_EQ(bytes % 1048576, 0u);
  // Strictly greater, because a total that is already a whole number of MiB is raised as well:
  // 524288 kB, which is 512 MiB, gives 513 MiB, exactly the 1048576 bytes allowed below.
  EXPECT_GT(bytes, kilobytes * 1024);
  EXPECT_LE(bytes - kilobytes * 1024, 1048576u);
}

}  // namespace
