// Tests of the host names and addresses, lookups and cluster membership.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "platform/os_answers.h"
#include "srm/diagnostics.h"
#include "srm/platform.h"

namespace {

using srmhost::admin::setConfigValue;
using PlatformHostNames = PlatformTest;

// The resolver's codes as error records carry them.
constexpr unsigned long kNoName = 0xFFFFFFFEul;  // EAI_NONAME
// The same failure as the resolver's functions return it, a negative int. Widened to 32 unsigned
// bits, -2 becomes 0xFFFFFFFE, which is kNoName.
constexpr int kNoNameCode = -2;
constexpr int kTryAgainCode = -3;  // EAI_AGAIN

// This machine's name as the kernel holds it.
std::string kernelHostName() {
  // Reading the name from /proc gives an expected value that does not pass through the functions
  // under test; getline drops the newline that ends it.
  std::ifstream in("/proc/sys/kernel/hostname");
  std::string name;
  std::getline(in, name);
  return name;
}

// Installs no overrides, so the real system answers and the results are compared with each other
// and with the kernel's name.
TEST_F(PlatformHostNames, ThisMachinesNamesAndIdAreItsOwn) {
  std::string name;
  HXLastError error;
  ASSERT_TRUE(platformGethostname(name, &error));
  EXPECT_EQ(name, kernelHostName());
  EXPECT_EQ(error.number(), 0u);

  std::string computer;
  // A successful call must leave the code alone, and the odd start value -7 would show a write of
  // 0.
  int code = -7;
  ASSERT_TRUE(platformComputerName(computer, code));
  EXPECT_EQ(computer, kernelHostName());
  EXPECT_EQ(code, -7);

  // The id is the first address of this machine's own name.
  LD_hostent_s entry;
  ASSERT_TRUE(platformGethostbynameV2(name, entry, &error));
  unsigned long id = 99;
  // The id must equal the address that the entry lookup found for the same name; starting at 99
  // shows that it was really written.
  ASSERT_TRUE(platformHostid(id, code));
  EXPECT_EQ(id, entry.address);
  EXPECT_NE(id, 0u);
}

// Runs against the machine's own resolver, so it relies on localhost being set up there.
TEST_F(PlatformHostNames, LoopbackLookups) {
  LD_hostent_s entry;
  HXLastError error;
  ASSERT_TRUE(platformGethostbynameV2("localhost", entry, &error));
  EXPECT_EQ(entry.name, "localhost");
  EXPECT_EQ(entry.addressType, 2);
  EXPECT_EQ(entry.address, 0x7F000001u);
  EXPECT_EQ(entry.addressText, "127.0.0.1");

  LD_hostent_s numeric;
  ASSERT_TRUE(platformGethostbynameV2("127.0.0.1", numeric, nullptr));
  EXPECT_EQ(numeric.address, 0x7F000001u);

  std::string ip;
  ASSERT_TRUE(platformGetIPbyHostname("localhost", ip, error));
  // This lookup may answer with either address family, and the system's order decides which comes
  // first.
  EXPECT_TRUE(ip == "127.0.0.1" || ip == "::1") << ip;
  EXPECT_EQ(error.number(), 0u);

  // Every result the resolver gives for the address names localhost; the set holds it once.
  std::set<std::string> names = {"stale"};
  // The set is replaced, not added to: the "stale" entry must be gone afterwards.
  ASSERT_TRUE(platformGetHostnamesByIPAddr("127.0.0.1", names, error));
  EXPECT_EQ(names, std::set<std::string>{"localhost"});
  const auto lines = logged();
  // Without a line the loop below would check nothing and pass. The number of lines is left open
  // because it depends on how many results the system's resolver gives.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, 1);
    EXPECT_EQ(line.function, "platformGetHostnamesByIPAddr()");
    EXPECT_EQ(line.text, "IP address [127.0.0.1] resolved into fqdn [localhost]");
  }
}

// Four threads mix four kinds of lookup, 50 rounds each. A result buffer shared between calls
// would show up as one thread reading another's answer.
TEST_F(PlatformHostNames, LookupsFromManyThreadsAgree) {
  std::string own;
  ASSERT_TRUE(platformGethostname(own, nullptr));
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can hold a reference to its
  // own counter and needs no lock.
  std::vector<int> wrong(4, 0);
  for (int& count : wrong) {
    threads.emplace_back([&count, &own] {
      for (int i = 0; i < 50; ++i) {
        LD_hostent_s local, mine;
        std::set<std::string> names;
        HXLastError error;
        unsigned long id = 0;
        int code = 0;
        // The chain stops at the first failed or wrong answer, so a round adds at most one to the
        // count.
        if (!platformGethostbynameV2("localhost", local, &error) || local.address != 0x7F000001u ||
            !platformGethostbynameV2(own, mine, &error) || !platformHostid(id, code) ||
            id != mine.address || !platformGetHostnamesByIPAddr("127.0.0.1", names, error) ||
            names != std::set<std::string>{"localhost"}) {
          ++count;
        }
      }
    });
  }
  // The counters may be read only after every thread has ended; joining also keeps the captured
  // references valid for as long as they are used.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The text passes the check that refuses malformed addresses and fails in the lookup itself, hence
// a major error and not the critical one of a refused text.
TEST_F(PlatformHostNames, AnIPv6TextIsLookedUpAsIPv4AndFailsAsMajor) {
  std::set<std::string> names = {"stale"};
  HXLastError error;
  EXPECT_FALSE(platformGetHostnamesByIPAddr("::1", names, error));
  EXPECT_TRUE(error.isMajor());
  std::string text;
  // The exact number is left open; it is enough that a message can be found for it.
  EXPECT_TRUE(winGetOSErrorMessage(error.number(), text)) << error.number();  // the resolver's
  EXPECT_TRUE(names.empty());
}

TEST_F(PlatformHostNames, BadAddressTextsAreRefusedWithoutALookup) {
  // The installed answer would make a lookup succeed, and it counts calls, so a text that slipped
  // past the check would be noticed in two ways.
  answerAddresses({ipv4(127, 0, 0, 1)});
  // A name is not an address, and a bare number is refused even though inet_aton would take it.
  // The last text is built with its length, 9 + 1 + 2 = 12, so that the nul inside is kept; read
  // only up to the nul it would be a valid address.
  for (const std::string& ip : {std::string(), std::string("localhost"), std::string("12345"),
                                std::string("127.0.0.1\0.9", 12)}) {
    SCOPED_TRACE(ip);
    std::set<std::string> names = {"stale"};
    HXLastError error;
    EXPECT_FALSE(platformGetHostnamesByIPAddr(ip, names, error));
    EXPECT_TRUE(error.isCritical());
    EXPECT_EQ(error.number(), SRM_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(names.empty());
  }
  // One total for all four texts, since the count is not reset inside the loop.
  EXPECT_EQ(resolverCalls, 0);
}

TEST_F(PlatformHostNames, NamesThatCannotBeHadAreTheAddressItself) {
  // Two equal addresses, each listed for three socket types, make six entries in the resolver's
  // list, yet one name and one log line must come out.
  answerAddresses({ipv4(10, 1, 2, 3), ipv4(10, 1, 2, 3)});
  failAddressNames(kTryAgainCode);
  std::set<std::string> names;
  HXLastError error;
  ASSERT_TRUE(platformGetHostnamesByIPAddr("10.1.2.3", names, error));
  EXPECT_EQ(names, std::set<std::string>{"10.1.2.3"});
  // Falling back to the address text counts as success, so the failed name lookup is logged but
  // leaves no error in the record.
  EXPECT_EQ(error.number(), 0u);
  // The resolver gave the address twice, and glibc repeats each once per socket type: it is
  // looked up, and its failure said, once.
  const auto lines = logged();
  // Has to stop the test on a wrong count, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].function, "platformGetHostnamesByIPAddr()");
  EXPECT_EQ(lines[0].text,
            "getnameinfo() failed on address returned for IP address [10.1.2.3]: "
            "[Temporary failure in name resolution]");
}

TEST_F(PlatformHostNames, AFailedAddressLookupIsMajorWithTheResolversCode) {
  // The code goes in as -2 and is expected in the record as the unsigned 0xFFFFFFFE.
  answerAddresses({}, kNoNameCode);
  std::set<std::string> names = {"stale"};
  HXLastError error;
  EXPECT_FALSE(platformGetHostnamesByIPAddr("192.0.2.1", names, error));
  EXPECT_TRUE(error.isMajor());
  EXPECT_EQ(error.number(), kNoName);
  EXPECT_TRUE(names.empty());
}

TEST_F(PlatformHostNames, HostEntriesAppendAliasesAndReadTheFirstAddress) {
  answerNames();
  answers().hostEntry = entryWithAddress("\x0A\x01\x02\x03", {"alias1", "alias2"});
  LD_hostent_s entry;
  // Aliases are appended to what the caller's entry already holds, while the other fields are
  // overwritten. Two calls with two aliases each therefore leave 1 + 2 + 2 = 5, duplicates
  // included. A caller that reuses an entry must clear the list itself.
  entry.aliases = {"mine"};
  ASSERT_TRUE(platformGethostbynameV2("host", entry, nullptr));
  ASSERT_TRUE(platformGethostbynameV2("host", entry, nullptr));
  EXPECT_EQ(entry.name, "host.example.com");
  EXPECT_EQ(entry.aliases,
            (std::vector<std::string>{"mine", "alias1", "alias2", "alias1", "alias2"}));
  EXPECT_EQ(entry.address, 0x0A010203u);
  EXPECT_EQ(entry.addressText, "10.1.2.3");
  EXPECT_EQ(entry.unused, 0u);

  // No official name, a type read as signed 16 bits, fewer than four bytes.
  answers().hostEntry = entryWithAddress("\xC0\xA8");
  // A missing official name overwrites the earlier "host.example.com" with an empty text.
  answers().hostEntry.officialName.clear();
  // 0xFFFE is 65534, and 65534 - 65536 = -2 as a signed 16-bit value.
  answers().hostEntry.addressType = 0xFFFE;
  ASSERT_TRUE(platformGethostbynameV2("host", entry, nullptr));
  EXPECT_EQ(entry.name, "");
  EXPECT_EQ(entry.addressType, -2);
  // Missing bytes count as zeros at the end: C0 A8 becomes C0 A8 00 00. platformHostid treats
  // short addresses differently.
  EXPECT_EQ(entry.address, 0xC0A80000u);
  EXPECT_EQ(entry.addressText, "192.168.0.0");
}

// Whatever step fails, the caller's entry keeps its name and aliases, so nothing may be written to
// it before the lookup has succeeded.
TEST_F(PlatformHostNames, HostEntryFailuresLeaveTheEntryAlone) {
  answerNames();
  answers().hostEntry = entryWithAddress("\x0A\x01\x02\x03");
  const struct {
    const char* name;
    std::string host;
    int socketsError;
    int entryError;
    // The number expected in the error record: a positive errno value appears as it is, a negative
    // resolver code in its unsigned form.
    unsigned long number;
  } kCases[] = {
      {"empty", "", 0, 0, SRM_ERROR_INVALID_ARGUMENT},
      {"nul inside", std::string("host\0x", 6), 0, 0, SRM_ERROR_INVALID_ARGUMENT},
      {"sockets", "host", ENOBUFS, 0, ENOBUFS},
      {"not found", "host", 0, kNoNameCode, kNoName},
      {"system", "host", 0, EMFILE, EMFILE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both errors are set in every round, zeros included, because the answers outlive a round and
    // would otherwise carry over from the case before.
    answers().socketsError = c.socketsError;
    answers().hostEntryError = c.entryError;
    resolverCalls = 0;
    LD_hostent_s entry;
    entry.name = "kept";
    entry.aliases = {"kept"};
    HXLastError error;
    EXPECT_FALSE(platformGethostbynameV2(c.host, entry, &error));
    EXPECT_TRUE(error.isCritical());
    EXPECT_EQ(error.number(), c.number);
    EXPECT_EQ(entry.name, "kept");
    EXPECT_EQ(entry.aliases, std::vector<std::string>{"kept"});
    EXPECT_EQ(entry.addressText, "");
    // The condition reads as (refused argument or socket error) ? 0 : 1, since ?: binds more
    // loosely than ||. It must stand before the second call below, which may raise the count
    // again.
    EXPECT_EQ(resolverCalls, c.number == SRM_ERROR_INVALID_ARGUMENT || c.socketsError ? 0 : 1);
    EXPECT_FALSE(platformGethostbynameV2(c.host, entry, nullptr));  // no record, no report
  }
}

TEST_F(PlatformHostNames, HostIdCombinesTheAddressBytesByTheirLength) {
  answerNames();
  const struct {
    // Up to four bytes are read as one big-endian number with no padding, so AB CD gives 0xABCD,
    // where platformGethostbynameV2 would put the two bytes at the top as 0xABCD0000. Texts
    // holding zero bytes need an explicit length, or the string would end at the first zero.
    std::string bytes;
    unsigned long id;
  } kCases[] = {
      {"\x0A\x01\x02\x03", 0x0A010203},
      {std::string("\x7F\x00\x00\x01", 4), 0x7F000001},
      {"\xAB", 0xAB},
      {"\xAB\xCD", 0xABCD},
      {"\xAB\xCD\xEF", 0xABCDEF},
      {"\x0A\x01\x02\x03\x04\x05", 0x0A010203},  // any other length: the first four bytes
      {"", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    answers().hostEntry = entryWithAddress(c.bytes);
    // With 99 as the start value, the case without bytes shows that an id of 0 is written and not
    // just left over.
    unsigned long id = 99;
    int error = -7;
    ASSERT_TRUE(platformHostid(id, error));
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(error, -7);
  }
}

// Each block makes one step fail and then clears its error, so that the next block reaches its own
// step. The order follows platformHostid: socket layer, host name, host entry.
TEST_F(PlatformHostNames, NameAndIdFailures) {
  answerNames();
  answers().hostEntry = entryWithAddress("\x0A\x01\x02\x03");
  {
    SCOPED_TRACE("sockets");
    answers().socketsError = ENOBUFS;
    std::string name = "kept";
    HXLastError error;
    EXPECT_FALSE(platformGethostname(name, &error));
    EXPECT_TRUE(error.isCritical());
    EXPECT_EQ(error.number(), static_cast<unsigned long>(ENOBUFS));
    EXPECT_EQ(name, "kept");
    unsigned long id = 99;
    int code = 0;
    EXPECT_FALSE(platformHostid(id, code));
    EXPECT_EQ(code, ENOBUFS);
    EXPECT_EQ(id, 99u);  // the id is reset only once the socket layer has started
    // The answers are shared static state; left set, this error would hide the failures injected
    // below.
    answers().socketsError = 0;
  }
  {
    SCOPED_TRACE("host name");
    answers().hostNameError = EFAULT;
    std::string name = "kept";
    HXLastError error;
    EXPECT_FALSE(platformGethostname(name, &error));
    EXPECT_EQ(error.number(), static_cast<unsigned long>(EFAULT));
    EXPECT_TRUE(error.isCritical());
    EXPECT_EQ(name, "kept");
    EXPECT_FALSE(platformGethostname(name, nullptr));
    unsigned long id = 99;
    int code = 0;
    EXPECT_FALSE(platformHostid(id, code));
    EXPECT_EQ(code, EFAULT);
    // Unlike the socket failure above, this one comes after the id has been reset, so 99 has
    // become 0.
    EXPECT_EQ(id, 0u);
    answers().hostNameError = 0;
  }
  {
    SCOPED_TRACE("host entry");
    answers().hostEntryError = kNoNameCode;
    unsigned long id = 99;
    int code = 0;
    EXPECT_FALSE(platformHostid(id, code));
    // The int code carries the resolver's negative value unchanged, without the unsigned form used
    // in error records.
    EXPECT_EQ(code, kNoNameCode);
    EXPECT_EQ(id, 0u);
    answers().hostEntryError = 0;
  }
  {
    SCOPED_TRACE("computer name");
    answers().computerNameError = EFAULT;
    std::string name = "kept";
    int code = 0;
    EXPECT_FALSE(platformComputerName(name, code));
    EXPECT_EQ(code, EFAULT);
    EXPECT_EQ(name, "kept");
  }
}

TEST_F(PlatformHostNames, NamesLongerThanTheirBuffersAreRefused) {
  answerNames();
  answers().hostEntry = entryWithAddress("\x0A\x01\x02\x03");
  // 256 bytes is the longest name platformGethostname takes; the one byte added below makes 257,
  // which is refused with ENAMETOOLONG.
  const std::string longest(256, 'h');
  answers().hostName = longest;
  std::string name;
  ASSERT_TRUE(platformGethostname(name, nullptr));
  EXPECT_EQ(name, longest);
  answers().hostName += 'h';
  HXLastError error;
  EXPECT_FALSE(platformGethostname(name, &error));
  EXPECT_EQ(error.number(), static_cast<unsigned long>(ENAMETOOLONG));
  unsigned long id = 0;
  int code = 0;
  EXPECT_TRUE(platformHostid(id, code));  // the id's lookup takes names up to 1023 bytes
  answers().hostName = std::string(1024, 'h');
  EXPECT_FALSE(platformHostid(id, code));
  EXPECT_EQ(code, ENAMETOOLONG);

  // The limit for the computer name is 1023 bytes. At 1024 the call fails and the caller still has
  // the earlier name, as the last size check shows.
  answers().computerName = std::string(1023, 'c');
  ASSERT_TRUE(platformComputerName(name, code));
  EXPECT_EQ(name.size(), 1023u);
  answers().computerName += 'c';
  EXPECT_FALSE(platformComputerName(name, code));
  EXPECT_EQ(code, ENAMETOOLONG);
  EXPECT_EQ(name.size(), 1023u);
}

TEST_F(PlatformHostNames, FirstAddressOfAName) {
  // Two different addresses, so that the result shows the first one is taken.
  answerAddresses({ipv4(10, 1, 2, 3), ipv4(10, 9, 9, 9)});
  std::string ip = "kept";
  HXLastError error;
  ASSERT_TRUE(platformGetIPbyHostname("host", ip, error));
  EXPECT_EQ(ip, "10.1.2.3");
  EXPECT_EQ(error.number(), 0u);

  // An address without a text still answers true: with an empty text and the code recorded.
  failAddressTexts(EAFNOSUPPORT);
  ASSERT_TRUE(platformGetIPbyHostname("host", ip, error));
  EXPECT_EQ(ip, "");
  EXPECT_TRUE(error.isCritical());
  EXPECT_EQ(error.number(), static_cast<unsigned long>(EAFNOSUPPORT));
}

TEST_F(PlatformHostNames, FirstAddressFailures) {
  const struct {
    const char* name;
    std::string host;
    std::vector<srmos::NetAddress> addresses;
    int lookupError;
    unsigned long number;
    // How many lookups the case may cost: refused names never reach the resolver, while a lookup
    // that succeeds with an empty list costs one and is then reported as an invalid argument.
    int lookups;
  } kCases[] = {
      {"not found", "host", {}, kNoNameCode, kNoName, 1},
      {"no address", "host", {}, 0, SRM_ERROR_INVALID_ARGUMENT, 1},
      {"empty name", "", {ipv4(10, 1, 2, 3)}, 0, SRM_ERROR_INVALID_ARGUMENT, 0},
      {"nul inside",
       std::string("host\0x", 6),
       {ipv4(10, 1, 2, 3)},
       0,
       SRM_ERROR_INVALID_ARGUMENT,
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    answerAddresses(c.addresses, c.lookupError);
    // The count runs on for the whole test, so it starts anew for each case.
    resolverCalls = 0;
    std::string ip = "kept";
    HXLastError error;
    EXPECT_FALSE(platformGetIPbyHostname(c.host, ip, error));
    EXPECT_TRUE(error.isCritical());
    EXPECT_EQ(error.number(), c.number);
    EXPECT_EQ(ip, "kept");
    EXPECT_EQ(resolverCalls, c.lookups);
  }
}

// Tests of cluster membership, which is read from configuration values. The group is found in
// steps: the Member setting, the client's name, that client's host name, and then the group listed
// for that host. Each failure test breaks one of these steps.
class PlatformCluster : public PlatformTest {
 protected:
  // A clustered machine working for client "c1" on host "h1.example.com" of group "grp".
  void configureCluster() {
    setConfigValue("Cluster", "Member", "yes");
    setConfigValue("Client", "Name", "c1");
    setConfigValue("Clients", "c1", "h1.example.com");
    setConfigValue("ClusterGroups", "h1.example.com", "grp");
  }
  // Expects exactly one captured line, so a test that checks several failures must restart the
  // capture between them. A failed ASSERT here leaves only this helper, and the test goes on.
  void expectOneLine(const std::string& function, const std::string& text) {
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].function, function);
    EXPECT_EQ(lines[0].text, text);
  }
};

TEST_F(PlatformCluster, AMachineWithoutClusterConfigurationIsNotClustered) {
  // Starts as true so that the false answer is seen to be written; the group, by contrast, stays
  // untouched when the machine is not clustered.
  bool clustered = true;
  HXLastError error;
  ASSERT_TRUE(platformClustered(clustered, &error));
  EXPECT_FALSE(clustered);
  clustered = true;
  std::string group = "kept";
  ASSERT_TRUE(platformClusteredForCN(clustered, group, &error));
  EXPECT_FALSE(clustered);
  EXPECT_EQ(group, "kept");

  // An explicit "No" gives the same result as no setting, and neither is worth a log line.
  setConfigValue("Cluster", "Member", "No");
  ASSERT_TRUE(platformClusteredForCN(clustered, group, nullptr));
  EXPECT_FALSE(clustered);
  EXPECT_EQ(group, "kept");
  EXPECT_TRUE(logged().empty());
}

TEST_F(PlatformCluster, AClusterMemberFindsItsClientsGroup) {
  configureCluster();
  bool clustered = false;
  ASSERT_TRUE(platformClustered(clustered, nullptr));
  EXPECT_TRUE(clustered);
  std::string group;
  ASSERT_TRUE(platformClusteredForCN(clustered, group, nullptr));
  EXPECT_TRUE(clustered);
  EXPECT_EQ(group, "grp");

  // The focus client's host name may also come from [Client] HostName.
  srmhost::admin::clearConfigValue("Clients", "c1");
  // With the [Clients] entry gone, this value has to lead to the same host name, and so to the
  // same group.
  setConfigValue("Client", "HostName", "h1.example.com");
  ASSERT_TRUE(platformClusteredForCN(clustered, group, nullptr));
  EXPECT_EQ(group, "grp");
}

TEST_F(PlatformCluster, FailuresAreLoggedAndNeverRecorded) {
  configureCluster();
  // Holds a recognisable number and severity, checked again at the very end: after four failures
  // the record must still say 5 and minor.
  HXLastError error(5, HXLE_MINOR);
  bool clustered = true;
  std::string group = "kept";

  // A value that is neither yes nor no is a failure, not a silent "not clustered"; even so, the
  // flag is set to false.
  setConfigValue("Cluster", "Member", "perhaps");
  EXPECT_FALSE(platformClustered(clustered, &error));
  EXPECT_FALSE(clustered);
  expectOneLine("platformClustered()", "Error on IsMachineClusterConfigured.");
  srmhost::admin::startLogCapture();
  clustered = true;
  EXPECT_FALSE(platformClusteredForCN(clustered, group, &error));
  EXPECT_FALSE(clustered);
  expectOneLine("platformClusteredForCN()", "Error on IsMachineClusterConfigured.");
  // Makes the membership step succeed again, so that the next failure comes from the group lookup.
  setConfigValue("Cluster", "Member", "yes");

  // The group is missing.
  srmhost::admin::clearConfigValue("ClusterGroups", "h1.example.com");
  srmhost::admin::startLogCapture();
  EXPECT_FALSE(platformClusteredForCN(clustered, group, &error));
  expectOneLine("platformClusteredForCN()",
                "Failed to get the group name for cn [c1] as hostname [h1.example.com].");

  // The client's host name cannot be had: no entry and no host name of this machine.
  srmhost::admin::clearConfigValue("Clients", "c1");
  // With no configured host name left, this machine's own name is the last resort, so it must fail
  // too. The override is undone in the fixture's TearDown.
  srmos::overrides().hostName = [](std::string*) { return EFAULT; };
  srmhost::admin::startLogCapture();
  EXPECT_FALSE(platformClusteredForCN(clustered, group, &error));
  expectOneLine("platformClusteredForCN()", "Error obtaining client host name.");

  EXPECT_FALSE(clustered);
  EXPECT_EQ(group, "kept");
  EXPECT_EQ(error.number(), 5u);
  EXPECT_TRUE(error.isMinor());
}

}  // namespace
