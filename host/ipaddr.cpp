// CKaIPAddr: the addresses of a host name, from the system resolver, and their text.
#include "host/ipaddr.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "os/os.h"

namespace {

// The resolver's codes are negative ints; as error numbers they are their 32-bit patterns.
CKaError failure(int code) { return CKaError(static_cast<std::uint32_t>(code)); }

}  // namespace

CKaError CKaIPAddr::GetAllByName(const char* name, std::vector<CKaIPAddr>& addresses,
                                 IP_FAMILY family) {
  // Cleared ahead of the checks, so that a null name or an unknown family leaves no addresses of
  // an earlier lookup.
  addresses.clear();
  int systemFamily;
  switch (family) {
    case IP_FAMILY_ANY:
      systemFamily = srmos::kFamilyAny;
      break;
    case IP_FAMILY_IPV4:
      systemFamily = srmos::kFamilyIPv4;
      break;
    case IP_FAMILY_IPV6:
      systemFamily = srmos::kFamilyIPv6;
      break;
    default:
      return failure(EINVAL);
  }
  if (name == nullptr) return failure(EINVAL);
  if (*name == '\0') return CKaError();
  std::vector<srmos::NetAddress> found;
  if (const int code = srmos::resolveAddresses(name, systemFamily, &found)) return failure(code);
  try {
    for (const srmos::NetAddress& address : found) {
      addresses.emplace_back();
      CKaIPAddr& kept = addresses.back();
      kept.family_ = address.family;
      std::memcpy(kept.bytes_, address.bytes, sizeof kept.bytes_);
      kept.scopeId_ = address.scopeId;
    }
  } catch (const std::bad_alloc&) {
    // Memory may run out halfway through the copy; the partial list is dropped.
    addresses.clear();
    return failure(ENOMEM);
  }
  return CKaError();
}

CKaError CKaIPAddr::GetAddressString(CKaString& text) const {
  srmos::NetAddress address;
  address.family = family_;
  std::memcpy(address.bytes, bytes_, sizeof address.bytes);
  address.scopeId = scopeId_;
  std::string numeric;
  if (const int code = srmos::addressText(address, &numeric)) return failure(code);
  text = CKaString(numeric);
  return CKaError();
}
