// The host's network addresses: the addresses of a host name and their text.
//
// Lookups ask the system resolver. A failure carries the resolver's own code as glibc numbers
// it, read as an unsigned 32-bit number (EAI_NONAME, -2, is 0xFFFFFFFE), or the errno value
// where the system beneath the resolver failed. Every function is thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "host/export.h"
#include "host/kastring.h"

// Which addresses a lookup wants.
enum IP_FAMILY : int {
  IP_FAMILY_ANY = 0,  // IPv4 and IPv6
  IP_FAMILY_IPV4 = 4,
  IP_FAMILY_IPV6 = 6,
};

class SRMHOST_API CKaIPAddr {
 public:
  CKaIPAddr() = default;  // no address: GetAddressString fails
  ~CKaIPAddr() = default;

  // Replaces addresses with the addresses of name, in the resolver's order, each once. An empty
  // name names no host: no addresses and no error, without asking the resolver. A null name or
  // an unknown family fails with EINVAL; a failed lookup leaves addresses empty.
  static CKaError GetAllByName(const char* name, std::vector<CKaIPAddr>& addresses,
                               IP_FAMILY family);

  // The address in numeric form: "127.0.0.1", "::1", "fe80::1%2".
  CKaError GetAddressString(CKaString& text) const;

 private:
  int family_ = 0;               // 0 none, else the system's number of IPv4 or IPv6
  std::uint8_t bytes_[16] = {};  // network order: 4 for IPv4, 16 for IPv6
  std::uint32_t scopeId_ = 0;    // the interface of an IPv6 link-local address
};
