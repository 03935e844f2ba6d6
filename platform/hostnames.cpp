// Host names and addresses: this host's names and id, lookups and cluster membership.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/cluster.h"
#include "host/ipaddr.h"
#include "host/kastring.h"
#include "host/platforminfo.h"
#include "os/os.h"
#include "srm/diagnostics.h"
#include "srm/platform.h"

namespace {

// The buffers the names are asked into, their NUL included.
constexpr std::size_t kHostNameBuffer = 257;
// These limits count the terminating NUL, so the longest name that passes a 1024 limit has 1023
// characters.
constexpr std::size_t kComputerNameBuffer = 1024;
constexpr std::size_t kHostIdNameBuffer = 1024;
constexpr std::size_t kAddressNameBuffer = 256;
constexpr int kClientNameBuffer = 1024;
constexpr std::size_t kGroupNameBuffer = 1024;

// An error number as a record holds it: the resolver's negative codes as 32-bit patterns.
unsigned long recordNumber(int code) {
  // Going through 32 bits stops a negative code from being sign-extended where unsigned long has
  // 64 bits: -2 becomes 4294967294, which winGetOSErrorMessage can turn back into -2. A wider
  // value would be refused there.
  return static_cast<unsigned long>(static_cast<std::uint32_t>(code));
}

// Lets callers pass a null record when they only want the true or false answer.
void setCritical(HXLastError* error, unsigned long number) {
  if (error != nullptr) error->setCritical(number);
}

// "10.1.2.3": the bytes in decimal, as "%u.%u.%u.%u" writes them, without a format to read.
std::string dottedText(const std::uint8_t (&bytes)[4]) {
  char text[16];
  char* end = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *end++ = '.';
    end = std::to_chars(end, text + sizeof text, bytes[i]).ptr;
  }
  return std::string(text, end);
}

// A std::string may carry a NUL inside it, and a call that takes c_str() would see only the part
// before it and look up a different name.
bool isMalformedName(const std::string& name) { return name.find('\0') != std::string::npos; }

// This host's name as a buffer of the given size holds it: a longer name is refused.
int thisHostName(std::size_t buffer, std::string* name) {
  if (const int code = srmos::hostName(name)) return code;
  // Strictly less leaves room for the NUL: with a buffer of 257, a name of 256 characters passes
  // and one of 257 gives ENAMETOOLONG.
  return name->size() < buffer ? 0 : ENAMETOOLONG;
}

}  // namespace

bool platformGethostname(std::string& name, HXLastError* error) {
  if (const int code = srmos::startSockets()) {
    setCritical(error, recordNumber(code));
    return false;
  }
  // The name is collected in a local, so the caller's string changes only on success.
  std::string found;
  if (const int code = thisHostName(kHostNameBuffer, &found)) {
    setCritical(error, recordNumber(code));
    return false;
  }
  name = std::move(found);
  return true;
}

bool platformComputerName(std::string& name, int& error) {
  std::string found;
  int code = srmos::computerName(&found);
  if (code == 0 && found.size() >= kComputerNameBuffer) code = ENAMETOOLONG;
  if (code != 0) {
    error = code;
    return false;
  }
  name = std::move(found);
  return true;
}

bool platformHostid(unsigned long& id, int& error) {
  if (const int code = srmos::startSockets()) {
    error = code;
    return false;
  }
  // From here on a failure leaves id at 0, whereas a failure to start the sockets leaves it as the
  // caller had it.
  id = 0;
  std::string name;
  srmos::HostEntry entry;
  int code = thisHostName(kHostIdNameBuffer, &name);
  if (code == 0) code = srmos::hostEntry(name, &entry);
  if (code != 0) {
    error = code;
    return false;
  }
  // Bytes the address does not have stay 0, and those past the fourth are ignored.
  std::uint8_t b[4] = {};
  for (std::size_t i = 0; i < 4 && i < entry.firstAddress.size(); ++i) {
    b[i] = static_cast<std::uint8_t>(entry.firstAddress[i]);
  }
  // The address length decides how many bytes are combined, the first being the most significant:
  // two bytes 1 and 2 give 258, and four bytes 10, 1, 2, 3 give 167838211. Other lengths are
  // treated as four.
  switch (entry.addressLength) {
    case 1:
      id = b[0];
      break;
    case 2:
      id = b[0] * 256ul + b[1];
      break;
    case 3:
      id = b[0] * 65536ul + b[1] * 256ul + b[2];
      break;
    default:
      // The cast comes before the shift because a byte promotes to int, where a first byte of 128
      // or more would reach the sign bit.
      id = (static_cast<unsigned long>(b[0]) << 24) + b[1] * 65536ul + b[2] * 256ul + b[3];
      break;
  }
  return true;
}

// Fills entry only after the lookup has succeeded, so each failure path leaves it untouched.
bool platformGethostbynameV2(const std::string& host, LD_hostent_s& entry, HXLastError* error) {
  if (host.empty() || isMalformedName(host)) {
    setCritical(error, SRM_ERROR_INVALID_ARGUMENT);
    return false;
  }
  if (const int code = srmos::startSockets()) {
    setCritical(error, recordNumber(code));
    return false;
  }
  srmos::HostEntry found;
  if (const int code = srmos::hostEntry(host, &found)) {
    setCritical(error, recordNumber(code));
    return false;
  }
  // The entry holds IPv4 addresses: four bytes, missing ones read as 0.
  std::uint8_t b[4] = {};
  for (std::size_t i = 0; i < 4 && i < found.firstAddress.size(); ++i) {
    b[i] = static_cast<std::uint8_t>(found.firstAddress[i]);
  }
  entry.name = std::move(found.officialName);
  // Aliases are appended, so an entry that is used again keeps those from earlier calls.
  entry.aliases.insert(entry.aliases.end(), found.aliases.begin(), found.aliases.end());
  entry.addressType = static_cast<std::int16_t>(found.addressType);
  entry.address = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                  static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  entry.addressText = dottedText(b);
  return true;
}

bool platformGetIPbyHostname(const std::string& host, std::string& ip, HXLastError& error) {
  if (isMalformedName(host)) {
    error.setCritical(SRM_ERROR_INVALID_ARGUMENT);
    return false;
  }
  if (host.empty()) error.setCritical(SRM_ERROR_INVALID_ARGUMENT);
  std::vector<CKaIPAddr> addresses;
  const CKaError found = CKaIPAddr::GetAllByName(host.c_str(), addresses, IP_FAMILY_ANY);
  if (found.IsErrorSet()) {
    error.setCritical(found.GetErrorCode());
    return false;
  }
  if (addresses.empty()) {
    error.setCritical(SRM_ERROR_INVALID_ARGUMENT);
    return false;
  }
  // Only the first address of the list is reported, whichever family it belongs to.
  CKaString text;
  const CKaError converted = addresses.front().GetAddressString(text);
  if (converted.IsErrorSet()) error.setCritical(converted.GetErrorCode());
  ip = text.str();
  return true;
}

bool platformGetHostnamesByIPAddr(const std::string& ip, std::set<std::string>& names,
                                  HXLastError& error) {
  names.clear();
  // A cheap screen before the resolver is asked: text with neither a dot nor a colon, such as
  // "server1", cannot be an address in the accepted notation. It does not prove that the rest is
  // one.
  if (ip.empty() || isMalformedName(ip) || ip.find_first_of(".:") == std::string::npos) {
    error.setCritical(SRM_ERROR_INVALID_ARGUMENT);
    return false;
  }
  std::vector<srmos::NetAddress> addresses;
  if (const int code = srmos::resolveAddresses(ip, srmos::kFamilyIPv4, &addresses)) {
    error.setMajor(recordNumber(code));
    return false;
  }
  for (const srmos::NetAddress& address : addresses) {
    std::string name;
    // An address without a name does not fail the call. The failure is logged and the given ip
    // text stands in for the name; being a set, names holds that text once however many addresses
    // fail.
    if (const int code = srmos::addressName(address, kAddressNameBuffer, &name)) {
      std::string reason;
      // The result can be ignored because reason stays empty when no message is found.
      winGetOSErrorMessage(recordNumber(code), reason);
      SRMLoggerTraits().message(0, "platformGetHostnamesByIPAddr()",
                                "getnameinfo() failed on address returned for IP address [%s]: "
                                "[%s]",
                                ip.c_str(), reason.c_str());
      name = ip;
    } else {
      SRMLoggerTraits().message(1, "platformGetHostnamesByIPAddr()",
                                "IP address [%s] resolved into fqdn [%s]", ip.c_str(),
                                name.c_str());
    }
    names.insert(std::move(name));
  }
  return true;
}

bool platformClustered(bool& clustered, HXLastError* /*error*/) {
  clustered = false;
  int members = 0;
  // Zero from this call means the query failed; the member count comes back through the pointer. A
  // successful query with no members therefore returns true with clustered false.
  if (IsMachineClusterConfigured(&members) == 0) {
    SRMLoggerTraits().message(0, "platformClustered()", "Error on IsMachineClusterConfigured.");
    return false;
  }
  clustered = members > 0;
  return true;
}

bool platformClusteredForCN(bool& clustered, std::string& group, HXLastError* /*error*/) {
  clustered = false;
  int members = 0;
  if (IsMachineClusterConfigured(&members) == 0) {
    SRMLoggerTraits().message(0, "platformClusteredForCN()",
                              "Error on IsMachineClusterConfigured.");
    return false;
  }
  // Not being in a cluster is a successful answer, and group is left as it was.
  if (members <= 0) return true;
  char hostName[kClientNameBuffer];
  // Starting as an empty string keeps the buffer printable in the log lines below.
  hostName[0] = '\0';
  if (HXPlatformInfo().getClientHostName(HXPI_Focus::getFocusClientName(true), hostName,
                                         kClientNameBuffer) == 0) {
    SRMLoggerTraits().message(0, "platformClusteredForCN()", "Error obtaining client host name.");
    return false;
  }
  char groupName[kGroupNameBuffer];
  groupName[0] = '\0';
  if (IsGetGroupNameFromFQDN(hostName, groupName) == 0) {
    SRMLoggerTraits().message(0, "platformClusteredForCN()",
                              "Failed to get the group name for cn [%s] as hostname [%s].",
                              HXPI_Focus::getFocusClientName(true), hostName);
    return false;
  }
  // Set only once the group name is known, so clustered is never true without group having been
  // assigned.
  clustered = true;
  group = groupName;
  return true;
}
