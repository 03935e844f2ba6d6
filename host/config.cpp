#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "host/admin.h"
#include "host/internal/home.h"
#include "os/os.h"

namespace srmhost {
namespace {

using Key = std::pair<std::string, std::string>;  // section, key

std::mutex g_configMutex;
std::map<Key, std::string> g_adminValues;

// The parsed file, valid for the path and modification time it was read at.
struct FileCache {
  std::string path;
  std::int64_t modified = -1;
  std::map<Key, std::string> values;
} g_file;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::map<Key, std::string> parseConfig(std::istream& in) {
  std::map<Key, std::string> values;
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    values[{section, trimmed(line.substr(0, equals))}] = trimmed(line.substr(equals + 1));
  }
  return values;
}

// Called with g_configMutex held.
void refreshFile() {
  const std::string path = hostHome() + "/host.conf";
  std::int64_t modified = -1;
  if (!srmos::modificationTime(path, &modified)) modified = -1;
  if (path == g_file.path && modified == g_file.modified) return;
  g_file.path = path;
  g_file.modified = modified;
  g_file.values.clear();
  if (modified < 0) return;
  std::ifstream in(path);
  if (in) g_file.values = parseConfig(in);
}

}  // namespace

namespace admin {

std::optional<std::string> configValue(const std::string& section, const std::string& key) {
  std::lock_guard<std::mutex> lock(g_configMutex);
  const Key wanted{section, key};
  if (auto it = g_adminValues.find(wanted); it != g_adminValues.end()) return it->second;
  refreshFile();
  if (auto it = g_file.values.find(wanted); it != g_file.values.end()) return it->second;
  return std::nullopt;
}

void setConfigValue(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(g_configMutex);
  g_adminValues[{section, key}] = value;
}

void clearConfigValue(const std::string& section, const std::string& key) {
  std::lock_guard<std::mutex> lock(g_configMutex);
  g_adminValues.erase({section, key});
}

void clearConfigValues() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  g_adminValues.clear();
}

}  // namespace admin
}  // namespace srmhost
