// Cluster support from the host's configuration: membership and the group of a host name.
#include "host/cluster.h"

#include <cstring>
#include <optional>
#include <string>

#include "host/admin.h"
#include "host/internal/numbers.h"
#include "host/internal/warnings.h"

namespace {

constexpr std::size_t kGroupNameBuffer = 1024;

}  // namespace

int IsMachineClusterConfigured(int* clustered) {
  if (clustered == nullptr) return 0;
  const std::optional<std::string> member = srmhost::admin::configValue("Cluster", "Member");
  // A missing key and an empty value both mean no member, which still counts as a query that
  // worked.
  if (!member || member->empty()) {
    *clustered = 0;
    return 1;
  }
  if (const std::optional<bool> isMember = srmhost::parseYesNo(*member)) {
    *clustered = *isMember ? 1 : 0;
    return 1;
  }
  srmhost::warnOnce("[Cluster] Member = '" + *member + "' is neither yes nor no");
  return 0;
}

int IsGetGroupNameFromFQDN(const char* hostName, char* groupName) {
  if (hostName == nullptr || groupName == nullptr) return 0;
  const std::optional<std::string> group = srmhost::admin::configValue("ClusterGroups", hostName);
  if (!group || group->empty()) return 0;
  // The comparison leaves room for the NUL: 1023 bytes fit, 1024 do not.
  if (group->size() >= kGroupNameBuffer) {
    srmhost::warnOnce("[ClusterGroups] " + std::string(hostName) + " names a group of " +
                      std::to_string(group->size()) + " bytes; at most " +
                      std::to_string(kGroupNameBuffer - 1) + " fit");
    return 0;
  }
  std::memcpy(groupName, group->c_str(), group->size() + 1);
  return 1;
}
