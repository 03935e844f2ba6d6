#include <map>
#include <mutex>
#include <utility>

#include "host/admin.h"
#include "host/internal/inifile.h"

namespace srmhost {
namespace {

using Key = std::pair<std::string, std::string>;  // section, key

std::mutex g_configMutex;
std::map<Key, std::string> g_adminValues;

// host.conf as a map, rebuilt whenever the file is read again. Its values may end in an
// inline comment.
IniFile g_file("host.conf", IniComments::kInline);
std::map<Key, std::string> g_fileValues;

// Called with g_configMutex held.
void refreshFile() {
  if (!g_file.refresh()) return;
  g_fileValues.clear();
  for (const IniEntry& entry : g_file.entries()) {
    g_fileValues[{entry.section, entry.key}] = entry.value;  // a later line wins
  }
}

}  // namespace

namespace admin {

std::optional<std::string> configValue(const std::string& section, const std::string& key) {
  std::lock_guard<std::mutex> lock(g_configMutex);
  const Key wanted{section, key};
  if (auto it = g_adminValues.find(wanted); it != g_adminValues.end()) return it->second;
  refreshFile();
  if (auto it = g_fileValues.find(wanted); it != g_fileValues.end()) return it->second;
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
