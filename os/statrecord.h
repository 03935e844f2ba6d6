// What a stat(2) record says of a file, in the layer's own form.
#pragma once

#include <sys/stat.h>

#include "os/os.h"

namespace srmos {

inline FileIdentity identityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::int64_t>(st.st_size);
  identity.modified =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.links = static_cast<std::uint64_t>(st.st_nlink);
  identity.owner = static_cast<std::uint32_t>(st.st_uid);
  identity.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  identity.regular = S_ISREG(st.st_mode);
  identity.directory = S_ISDIR(st.st_mode);
  identity.symlink = S_ISLNK(st.st_mode);
  return identity;
}

}  // namespace srmos
