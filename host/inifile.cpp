// A configuration file below the host home, read again when its path or version changes.
#include "host/internal/inifile.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "host/internal/home.h"

namespace srmhost {

bool sameFileVersion(const srmos::FileIdentity& a, const srmos::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified;
}

bool IniFile::refresh() {
  std::string home = hostHome();
  std::string path = home.empty() ? std::string() : home + "/" + name_;  // no home: no file
  srmos::FileIdentity identity;
  const bool present = !path.empty() && srmos::identifyPath(path, &identity) == 0;
  if (read_ && path == path_ && present == present_ &&
      (!present || sameFileVersion(identity, identity_))) {
    return false;
  }
  read_ = true;
  home_ = std::move(home);
  path_ = std::move(path);
  present_ = present;
  identity_ = identity;
  text_ = IniText();
  if (!present) return true;
  std::ifstream in(path_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text_ = parseIni(text, comments_, headerForm_);
  return true;
}

}  // namespace srmhost
