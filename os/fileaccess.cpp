// Linux answers for files and OS errors: the access test, the file size and error texts.
#include <errno.h>
#include <netdb.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/os.h"
#include "os/overrides.h"
#include "os/syscalls.h"

namespace srmos {
namespace {

// The resolver's codes that gai_strerror has a text for.
bool isResolverCode(int number) {
  switch (number) {
    case EAI_BADFLAGS:
    case EAI_NONAME:
    case EAI_AGAIN:
    case EAI_FAIL:
    case EAI_FAMILY:
    case EAI_SOCKTYPE:
    case EAI_SERVICE:
    case EAI_MEMORY:
    case EAI_SYSTEM:
    case EAI_OVERFLOW:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
    case EAI_INPROGRESS:
    case EAI_CANCELED:
    case EAI_NOTCANCELED:
    case EAI_ALLDONE:
    case EAI_INTR:
    case EAI_IDN_ENCODE:
      return true;
    default:
      return false;
  }
}

// Whether the system has a message of its own for an errno value; strerror_r makes one up
// ("Unknown error N") for the others.
bool isKnownErrno(int number) {
  if (number == 0) return true;  // "Success"
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  return strerrorname_np(number) != nullptr;
#else
  return errorText(number).rfind("Unknown error", 0) != 0;
#endif
}

}  // namespace

bool errorMessage(int number, std::string* text) {
  if (number < 0) {
    if (!isResolverCode(number)) return false;
    *text = gai_strerror(number);
    return true;
  }
  if (!isKnownErrno(number)) return false;
  *text = errorText(number);
  return true;
}

int accessPath(const std::string& path, int mode) {
  return sys::access(path.c_str(), mode) == 0 ? 0 : errno;
}

int fileSize(const std::string& path, std::uint64_t* size) {
  struct stat st;
  if (sys::stat(path.c_str(), &st) != 0) return errno;
  *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

}  // namespace srmos
