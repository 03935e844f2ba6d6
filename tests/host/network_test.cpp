// The host's address lookups and cluster support.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/admin.h"
#include "host/cluster.h"
#include "host/ipaddr.h"

namespace {

// Converts in the order given, so callers can compare whole vectors. EXPECT is used because ASSERT
// needs a function that returns void; a failed conversion is recorded and its text is still added.
std::vector<std::string> texts(const std::vector<CKaIPAddr>& addresses) {
  std::vector<std::string> out;
  for (const CKaIPAddr& address : addresses) {
    CKaString text;
    EXPECT_FALSE(address.GetAddressString(text).IsErrorSet());
    out.push_back(text.str());
  }
  return out;
}

// One vector serves all three lookups, so each exact comparison also shows that a lookup replaces
// the earlier contents instead of appending to them.
TEST(CKaIPAddr, LoopbackAddressesComeOnceEach) {
  std::vector<CKaIPAddr> addresses;
  ASSERT_FALSE(CKaIPAddr::GetAllByName("127.0.0.1", addresses, IP_FAMILY_ANY).IsErrorSet());
  EXPECT_EQ(texts(addresses), std::vector<std::string>{"127.0.0.1"});  // not once per socket
  ASSERT_FALSE(CKaIPAddr::GetAllByName("::1", addresses, IP_FAMILY_IPV6).IsErrorSet());
  EXPECT_EQ(texts(addresses), std::vector<std::string>{"::1"});
  ASSERT_FALSE(CKaIPAddr::GetAllByName("localhost", addresses, IP_FAMILY_IPV4).IsErrorSet());
  EXPECT_EQ(texts(addresses), std::vector<std::string>{"127.0.0.1"});
}

TEST(CKaIPAddr, NamesThatNameNoHost) {
  // Starts with two entries so that the empty() check proves the lookup cleared them, not that
  // nothing was ever there.
  std::vector<CKaIPAddr> addresses(2);
  // An empty name finds nothing, and is no error.
  EXPECT_FALSE(CKaIPAddr::GetAllByName("", addresses, IP_FAMILY_ANY).IsErrorSet());
  EXPECT_TRUE(addresses.empty());

  // Refilled because the lookup above emptied it; the null name must clear it as well as report
  // EINVAL.
  addresses.resize(2);
  CKaError error = CKaIPAddr::GetAllByName(nullptr, addresses, IP_FAMILY_ANY);
  EXPECT_TRUE(error.IsErrorSet());
  EXPECT_EQ(error.GetErrorCode(), static_cast<unsigned long>(EINVAL));
  EXPECT_TRUE(addresses.empty());
  error = CKaIPAddr::GetAllByName("127.0.0.1", addresses, static_cast<IP_FAMILY>(5));
  EXPECT_EQ(error.GetErrorCode(), static_cast<unsigned long>(EINVAL));

  // The IPv4 text asked for as IPv6: the resolver's own code.
  error = CKaIPAddr::GetAllByName("127.0.0.1", addresses, IP_FAMILY_IPV6);
  EXPECT_TRUE(error.IsErrorSet());
  // The bounds admit -255 to -1 seen as unsigned 32-bit numbers: -2, for instance, becomes
  // 0xFFFFFFFE. This keeps resolver codes apart from small positive errno values such as EINVAL.
  EXPECT_GT(error.GetErrorCode(), 0xFFFFFF00ul);
  EXPECT_LE(error.GetErrorCode(), 0xFFFFFFFFul);
  EXPECT_TRUE(addresses.empty());

  // A default-constructed address has no printable form, so the conversion must fail and leave the
  // caller's text alone.
  CKaString text("kept");
  error = CKaIPAddr().GetAddressString(text);
  EXPECT_EQ(error.GetErrorCode(), static_cast<unsigned long>(EAFNOSUPPORT));
  EXPECT_EQ(text.str(), "kept");
}

class HostCluster : public ::testing::Test {
 protected:
  // Settings are held outside the fixture, so without this a value set by one test would still be
  // there for the next.
  void TearDown() override { srmhost::admin::clearConfigValues(); }
};

// The return value says whether the setting could be understood, not whether the machine is
// clustered: "NO" returns 1 and writes 0, while "maybe" returns 0 and writes nothing.
TEST_F(HostCluster, MembershipIsReadFromTheConfiguration) {
  const struct {
    const char* value;  // null: not set
    int result;
    int clustered;  // -1: left as it was
  } kCases[] = {
      {nullptr, 1, 0}, {"", 1, 0},      {"yes", 1, 1}, {"True", 1, 1},   {"1", 1, 1},
      {"NO", 1, 0},    {"false", 1, 0}, {"0", 1, 0},   {"maybe", 0, -1}, {"2", 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value != nullptr) {
      srmhost::admin::setConfigValue("Cluster", "Member", c.value);
    } else {
      srmhost::admin::clearConfigValue("Cluster", "Member");
    }
    // -1 is neither answer the function writes, so an untouched output can be told from a written
    // 0.
    int clustered = -1;
    // Output is captured only to keep it out of the test log and is not compared. Each capture
    // must be fetched before the next begins, as GoogleTest allows one at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsMachineClusterConfigured(&clustered), c.result);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(clustered, c.clustered);
  }
  EXPECT_EQ(IsMachineClusterConfigured(nullptr), 0);
}

TEST_F(HostCluster, GroupsAreNamedPerHostAndMustFitTheirBuffer) {
  srmhost::admin::setConfigValue("ClusterGroups", "node1.example.com", "group-a");
  // The call takes a bare pointer and no size, so 1024 bytes is a contract the caller has to meet.
  char group[1024] = "kept";
  EXPECT_NE(IsGetGroupNameFromFQDN("node1.example.com", group), 0);
  EXPECT_STREQ(group, "group-a");

  // Puts the marker back after the successful lookup; the four failures that follow must all leave
  // it in place.
  std::strcpy(group, "kept");
  EXPECT_EQ(IsGetGroupNameFromFQDN("node2.example.com", group), 0);
  EXPECT_EQ(IsGetGroupNameFromFQDN("NODE1.example.com", group), 0);  // names as given
  EXPECT_EQ(IsGetGroupNameFromFQDN(nullptr, group), 0);
  EXPECT_EQ(IsGetGroupNameFromFQDN("node1.example.com", nullptr), 0);
  EXPECT_STREQ(group, "kept");

  // The longest name that fits: 1023 characters and the terminator fill the 1024 bytes. One more
  // character, below, must be refused outright rather than cut short.
  srmhost::admin::setConfigValue("ClusterGroups", "node1.example.com", std::string(1023, 'g'));
  EXPECT_NE(IsGetGroupNameFromFQDN("node1.example.com", group), 0);
  EXPECT_EQ(std::strlen(group), 1023u);
  srmhost::admin::setConfigValue("ClusterGroups", "node1.example.com", std::string(1024, 'g'));
  std::strcpy(group, "kept");
  testing::internal::CaptureStderr();
  EXPECT_EQ(IsGetGroupNameFromFQDN("node1.example.com", group), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(group, "kept");
}

}  // namespace
