// Linux answers for the resolver: addresses of a name, names of an address, host entries.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "os/answers.h"
#include "os/os.h"
#include "os/overrides.h"
#include "os/syscalls.h"

namespace srmos {
namespace {

// Turns names into addresses and addresses into names or text by calling the C library through the
// sys:: wrappers and copying what comes back into the layer's own types. The public functions
// share no state apart from errno, which the resolver calls clear first so that a later nonzero
// value belongs to that call. Failures come back in one int: errno values are positive and glibc's
// resolver codes negative, so a caller can tell them apart. Memory that the resolver hands out or
// fills is released before each function returns, so results never point into it.
static_assert(kFamilyAny == AF_UNSPEC && kFamilyIPv4 == AF_INET && kFamilyIPv6 == AF_INET6,
              "the layer's family numbers are the system's");

// A resolver code as the layer answers it: a failure of the system beneath as its errno.
int resolverFailure(int code) {
  // errno counts only for EAI_SYSTEM. If it is still 0 there, EAI_SYSTEM itself is returned, so a
  // failure never turns into 0.
  if (code == EAI_SYSTEM && errno != 0) return errno;
  return code;
}

bool sameAddress(const NetAddress& a, const NetAddress& b) {
  // Comparing all 16 bytes works for IPv4 too, because NetAddress starts zeroed and only the first
  // 4 bytes are filled.
  return a.family == b.family && a.scopeId == b.scopeId &&
         std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

struct AddrinfoDeleter {
  void operator()(addrinfo* list) const { sys::freeaddrinfo(list); }
};

// The host entry's resolver answer (h_errno) as the matching getaddrinfo code.
int hostEntryFailure(int hostError) {
  switch (hostError) {
    case HOST_NOT_FOUND:
      return EAI_NONAME;
    case TRY_AGAIN:
      return EAI_AGAIN;
    case NO_DATA:
      return EAI_NODATA;
    case NETDB_INTERNAL:
      return errno != 0 ? errno : EAI_SYSTEM;
    default:
      return EAI_FAIL;
  }
}

// gethostbyname_r wants room for the entry's texts and lists; most fit the first buffer.
constexpr std::size_t kHostEntryBuffer = 2048;
// Doubling from 2048 reaches this limit after nine steps; ERANGE at 1048576 bytes is then returned
// to the caller.
constexpr std::size_t kHostEntryBufferLimit = 1 << 20;

}  // namespace

int machine::startSockets() { return 0; }

int resolveAddresses(const std::string& node, int family, std::vector<NetAddress>* out) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // Passed on unconverted, which relies on the family numbers asserted equal above.
  hints.ai_family = family;
  addrinfo* found = nullptr;
  errno = 0;
  const int code = sys::getaddrinfo(node.c_str(), nullptr, &hints, &found);
  if (code != 0) return resolverFailure(code);
  const std::unique_ptr<addrinfo, AddrinfoDeleter> results(found);
  try {
    // Cleared only after a successful lookup, so a resolver failure leaves the caller's list as it
    // was. Running out of memory later can leave a partial list.
    out->clear();
    for (const addrinfo* r = found; r != nullptr; r = r->ai_next) {
      NetAddress address;
      // The length is checked before the copy so that memcpy stays within the address given;
      // entries of other families or too short are skipped.
      if (r->ai_family == AF_INET && r->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in in;
        std::memcpy(&in, r->ai_addr, sizeof in);
        address.family = kFamilyIPv4;
        std::memcpy(address.bytes, &in.sin_addr, 4);
      } else if (r->ai_family == AF_INET6 && r->ai_addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in6;
        std::memcpy(&in6, r->ai_addr, sizeof in6);
        address.family = kFamilyIPv6;
        std::memcpy(address.bytes, &in6.sin6_addr, 16);
        address.scopeId = in6.sin6_scope_id;
      } else {
        continue;
      }
      // With no socket type asked for, glibc gives each address once per socket type.
      bool seen = false;
      // The first occurrence is kept, so A, A, A, B, B, B becomes A, B in the resolver's order.
      for (const NetAddress& kept : *out) seen = seen || sameAddress(kept, address);
      if (!seen) out->push_back(address);
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

int addressName(const NetAddress& address, std::size_t capacity, std::string* name) {
  sockaddr_storage storage;
  std::memset(&storage, 0, sizeof storage);
  socklen_t length = 0;
  if (address.family == kFamilyIPv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, address.bytes, 4);
    length = sizeof(sockaddr_in);
  } else if (address.family == kFamilyIPv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    std::memcpy(&in6->sin6_addr, address.bytes, 16);
    in6->sin6_scope_id = address.scopeId;
    length = sizeof(sockaddr_in6);
  } else {
    return EAI_FAMILY;
  }
  char host[NI_MAXHOST];
  // A capacity of 16 leaves room for 15 characters and the NUL; one above NI_MAXHOST is cut to the
  // local buffer.
  const std::size_t size = capacity < sizeof host ? capacity : sizeof host;
  // Must come before host[size - 1], whose index would wrap around for 0.
  if (size == 0) return EAI_OVERFLOW;
  std::memset(host, 0, size);
  errno = 0;
  const int code = sys::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host,
                                    static_cast<socklen_t>(size), nullptr, 0, 0);
  if (code != 0) return resolverFailure(code);
  host[size - 1] = '\0';
  *name = host;
  return 0;
}

int addressText(const NetAddress& address, std::string* text) {
  char buffer[INET6_ADDRSTRLEN + 16];
  if (address.family == kFamilyIPv4) {
    if (sys::inet_ntop(AF_INET, address.bytes, buffer, sizeof buffer) == nullptr) return errno;
    *text = buffer;
    return 0;
  }
  if (address.family == kFamilyIPv6) {
    if (sys::inet_ntop(AF_INET6, address.bytes, buffer, sizeof buffer) == nullptr) return errno;
    *text = buffer;
    // The scope is written as a number: fe80::1 with scopeId 3 gives "fe80::1%3", and 0 adds
    // nothing.
    if (address.scopeId != 0) *text += "%" + std::to_string(address.scopeId);
    return 0;
  }
  return EAFNOSUPPORT;
}

int hostEntry(const std::string& name, HostEntry* out) {
  char firstBuffer[kHostEntryBuffer];
  // Lives outside the loop because the entry's pointers lead into this buffer until the copies
  // below are made.
  std::unique_ptr<char[]> larger;
  char* buffer = firstBuffer;
  std::size_t size = sizeof firstBuffer;
  hostent entry;
  hostent* found = nullptr;
  int hostError = 0;
  for (;;) {
    errno = 0;
    const int code = sys::gethostbyname_r(name.c_str(), &entry, buffer, size, &found, &hostError);
    if (code == ERANGE && size < kHostEntryBufferLimit) {
      size *= 2;
      // The old contents can go, since the lookup starts afresh; nothrow turns a failed allocation
      // into ENOMEM outside the try block.
      larger.reset(new (std::nothrow) char[size]);
      if (!larger) return ENOMEM;
      buffer = larger.get();
      continue;
    }
    if (code != 0) return code;
    break;
  }
  // A call can return 0 and still find nothing; the reason is then in hostError.
  if (found == nullptr) return hostEntryFailure(hostError);
  // A negative length would become a huge size in the cast below.
  if (found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr || found->h_length < 0) {
    return EAI_NODATA;
  }
  try {
    // Filled locally and moved at the end, so ENOMEM leaves *out unchanged.
    HostEntry result;
    if (found->h_name != nullptr) result.officialName = found->h_name;
    for (char** alias = found->h_aliases; alias != nullptr && *alias != nullptr; ++alias) {
      result.aliases.emplace_back(*alias);
    }
    result.addressType = found->h_addrtype;
    result.addressLength = found->h_length;
    result.firstAddress.assign(found->h_addr_list[0], static_cast<std::size_t>(found->h_length));
    *out = std::move(result);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

}  // namespace srmos
