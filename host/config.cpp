#include <cstdint>
#include <fstream>
#include <mutex>

#include "host/admin.h"
#include "host/internal/configparse.h"
#include "host/internal/home.h"
#include "os/os.h"

namespace srmhost {
namespace {

std::mutex g_configMutex;
ConfigValues g_adminValues;

// The parsed file, valid for the path and modification time it was read at.
struct FileCache {
  std::string path;
  std::int64_t modified = -1;
  ConfigValues values;
} g_file;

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
  const ConfigKey wanted{section, key};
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
