#include "host/internal/inifile.h"

#include <fstream>
#include <utility>

#include "host/internal/home.h"
#include "os/os.h"

namespace srmhost {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<IniEntry> parseIni(std::istream& in, std::vector<IniBadLine>* badLines) {
  std::vector<IniEntry> entries;
  std::string section;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      if (badLines != nullptr) badLines->push_back({number, line});
      continue;
    }
    entries.push_back(
        {section, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)), number});
  }
  return entries;
}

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
  if (in) entries_ = parseIni(in, &badLines_);
  return true;
}

}  // namespace srmhost
