#include "host/internal/inifile.h"

#include <fstream>
#include <utility>

#include "host/internal/home.h"
#include "os/os.h"

namespace srmhost {

bool IniFile::refresh() {
  std::string path = hostHome() + "/" + name_;
  std::int64_t modified = -1;
  if (!srmos::modificationTime(path, &modified)) modified = -1;
  if (read_ && path == path_ && modified == modified_) return false;
  read_ = true;
  path_ = std::move(path);
  modified_ = modified;
  entries_.clear();
  badLines_.clear();
  if (modified < 0) return true;
  std::ifstream in(path_);
  if (in) entries_ = parseIni(in, &badLines_, comments_);
  return true;
}

}  // namespace srmhost
