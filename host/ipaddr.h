// The host's network addresses: the addresses of a host name and their text.
//
// Lookups ask the system resolver. A failure carries the resolver's code as the layer gives it
// (os/os.h): EAI_NONAME as 0xFFFFFFFE and so on, read as unsigned 32-bit numbers, or the errno
// value where the system beneath failed. Every function is thread-safe.
#pragma once

#include <vector>

#include "host/export.h"
#include "host/kastring.h"
#include "os/os.h"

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
  srmos::NetAddress address_;
};
