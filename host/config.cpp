// The host's configuration values: admin's settings first, then host.conf, read when it changed.
#include "host/internal/config.h"

#include <map>
#include <mutex>
#include <utility>

#include "host/admin.h"
#include "host/internal/inifile.h"
#include "host/internal/processlocks.h"
#include "host/internal/quoting.h"
#include "host/internal/warnings.h"

namespace srmhost {

std::atomic<std::uint64_t> g_configGeneration{1};

void noteConfigChange() { g_configGeneration.fetch_add(1, std::memory_order_acq_rel); }

namespace {

using Key = std::pair<std::string, std::string>;  // section, key

ProcessMutex g_configMutex{"config"};
std::map<Key, std::string> g_adminValues;

// host.conf as a map, rebuilt whenever the file is read again. Its values may end in an
// inline comment.
IniFile g_file("host.conf", IniComments::kInline, "[Section]");
struct FileValue {
  std::string value;
  int line = 0;
};
std::map<Key, FileValue> g_fileValues;

// Called with g_configMutex held; what the file holds that cannot be used goes to problems.
void refreshFile(std::vector<std::string>* problems) {
  if (!g_file.refresh()) return;
  const IniText& text = g_file.text();
  g_fileValues.clear();
  for (const IniEntry& entry : text.entries) {
    g_fileValues[{entry.section, entry.key}] = {entry.value, entry.line};  // a later line wins
  }
  std::vector<IniProblem> said = text.problems;
  for (IniProblem& repeat : repeatsIn(
           text, [](const std::string& name) { return std::optional<std::string>(name); },
           "section")) {
    said.push_back(std::move(repeat));
  }
  *problems = describeProblems(g_file.path(), std::move(said));
}

}  // namespace

std::optional<ConfigText> configText(const std::string& section, const std::string& key) {
  std::optional<ConfigText> text;
  std::vector<std::string> problems;
  {
    std::lock_guard<ProcessMutex> lock(g_configMutex);
    const Key wanted{section, key};
    if (auto it = g_adminValues.find(wanted); it != g_adminValues.end()) {
      return ConfigText{it->second, std::string()};
    }
    refreshFile(&problems);
    if (auto it = g_fileValues.find(wanted); it != g_fileValues.end()) {
      text =
          ConfigText{it->second.value, g_file.path() + " line " + std::to_string(it->second.line)};
    }
  }
  // Said outside the lock: the debug log that takes them reads the configuration too.
  for (const std::string& problem : problems) warnSettingOnce(problem);
  return text;
}

std::string settingName(const ConfigText& text, const std::string& section,
                        const std::string& key) {
  std::string name = "[" + shortened(section) + "] " + shortened(key);
  return text.origin.empty() ? name : text.origin + ": " + name;
}

namespace admin {

std::optional<std::string> configValue(const std::string& section, const std::string& key) {
  std::optional<ConfigText> text = configText(section, key);
  if (!text) return std::nullopt;
  return std::move(text->value);
}

void setConfigValue(const std::string& section, const std::string& key, const std::string& value) {
  {
    std::lock_guard<ProcessMutex> lock(g_configMutex);
    g_adminValues[{section, key}] = value;
  }
  noteConfigChange();
}

void clearConfigValue(const std::string& section, const std::string& key) {
  {
    std::lock_guard<ProcessMutex> lock(g_configMutex);
    g_adminValues.erase({section, key});
  }
  noteConfigChange();
}

void clearConfigValues() {
  {
    std::lock_guard<ProcessMutex> lock(g_configMutex);
    g_adminValues.clear();
  }
  noteConfigChange();
}

}  // namespace admin
}  // namespace srmhost
