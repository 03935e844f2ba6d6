// The application registry behind the application manager and the subclient directories.
#include "host/appmgr.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "host/admin.h"
#include "host/internal/inifile.h"
#include "host/internal/numbers.h"
#include "host/internal/processlocks.h"
#include "host/internal/quoting.h"
#include "host/internal/warnings.h"

namespace srmhost {
namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;
using admin::Application;

constexpr std::size_t kDirectoryCapacity = 1024;  // without the NUL

constexpr char kHeaderForm[] = "[first second]";

ProcessMutex g_registryMutex{"registry"};  // guards the three below
// An entry here hides the file's entry for the same pair as a whole; fields of the two are not
// merged.
std::map<Pair, Application> g_registered;
IniFile g_file("applications.conf", IniComments::kWholeLines, kHeaderForm);
std::map<Pair, Application> g_fromFile;

// Atomic, and so outside the mutex. Relaxed order is enough because no other data depends on the
// count.
std::atomic<std::uint64_t> g_lookups{0};

// "7 33": two decimal numbers of 32 bits with blanks between them and nothing else.
std::optional<Pair> parsePair(const std::string& text) {
  // The first blank ends the first number and the next non-blank starts the second: in "7 \t33"
  // gap is 1 and second is 3, which leaves "7" and "33".
  const auto gap = text.find_first_of(" \t");
  if (gap == std::string::npos) return std::nullopt;
  const auto second = text.find_first_not_of(" \t", gap);
  if (second == std::string::npos) return std::nullopt;
  const auto first = parseDecimal32(text.substr(0, gap));
  const auto last = parseDecimal32(text.substr(second));
  if (!first || !last) return std::nullopt;
  return Pair(*first, *last);
}

// Decimal, or hexadecimal after "0x", of 32 bits.
std::optional<std::uint32_t> parseBits(const std::string& text) {
  // A bare "0x" is too short to be hexadecimal here and goes to the decimal parser with everything
  // else.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return parseDecimal32(text);
  }
  // Ten characters are "0x" and eight digits, exactly 32 bits, so the shift below cannot push out
  // a set bit. Leading zeros count towards the limit too.
  if (text.size() > 10) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Each digit moves the earlier ones up four bits: "0x1F" gives 1, then 16 | 15 = 31.
    value = (value << 4) | digit;
  }
  return value;
}

constexpr char kKeys[] = "type, dataCollection, subclient, options and directory";

// Sets one key of app; answers the problem, or an empty text. A relative directory is taken
// below base when base is given.
std::string applyKey(Application& app, const IniEntry& entry, const std::string& base) {
  const std::string& key = entry.key;
  const std::string& value = entry.value;
  const std::string said = key + " = " + quoted(value);
  if (key == "type" || key == "subclient") {
    const auto number = parseDecimal32(value);
    if (!number) return said + " is not a number from 0 to 4294967295";
    (key == "type" ? app.type : app.subclient) = *number;
  } else if (key == "options") {
    const auto bits = parseBits(value);
    if (!bits) return said + " is not a number of 32 bits, decimal or 0x hexadecimal";
    app.options = *bits;
  } else if (key == "dataCollection") {
    const auto enabled = parseYesNo(value);
    if (!enabled) return said + " is neither yes nor no";
    app.dataCollection = *enabled;
  } else if (key == "directory") {
    // An empty value stays empty, meaning no directory, instead of turning into the base itself.
    const bool relative = !value.empty() && value[0] != '/' && !base.empty();
    const std::string directory = relative ? base + "/" + value : value;
    // The limit applies to the joined path, so a short relative value can still be refused below a
    // long home. The field then keeps what it had.
    if (directory.size() > kDirectoryCapacity) {
      return said + (relative ? ", below the host home " + quoted(base) + "," : "") +
             " is longer than 1024 bytes";
    }
    app.directory = directory;
  } else {
    return "unknown key " + quoted(key) + "; an application's keys are " + kKeys;
  }
  return std::string();
}

// Collects the entries into one Application per pair, in order of first appearance, then reports
// on headers and repeats. problems must not be null: it is replaced, starting from what the parser
// had already found.
std::vector<Application> applicationsOf(const IniText& text, const std::string& base,
                                        std::vector<IniProblem>* problems) {
  std::vector<Application> apps;
  // Holds positions in apps rather than pointers, which would dangle when the vector grows.
  std::map<Pair, std::size_t> index;
  std::vector<IniProblem> said = text.problems;
  std::set<int> headersWithKeys;  // lines
  int header = 0;                 // the line of the header above the entry
  std::size_t nextHeader = 0;
  for (const IniEntry& entry : text.entries) {
    while (nextHeader < text.headers.size() && text.headers[nextHeader].line < entry.line) {
      header = text.headers[nextHeader++].line;
    }
    headersWithKeys.insert(header);
    const std::optional<Pair> pair = parsePair(entry.section);
    if (!pair) {
      // Only entries above the first header are reported one by one. Those under a header that
      // names no pair are covered by a single problem for that header, in the loop below.
      if (header == 0) {
        said.push_back({entry.line, shortened(entry.key) + " = " + quoted(entry.value) +
                                        " comes before any [first second] header"});
      }
      continue;
    }
    // The new index is stored only if the pair is new. A later section for the same pair finds the
    // earlier position and goes on filling that application.
    auto [at, added] = index.try_emplace(*pair, apps.size());
    if (added) {
      apps.emplace_back();
      apps.back().first = pair->first;
      apps.back().second = pair->second;
    }
    // A bad key costs only itself: the application stays in the result and its other keys still
    // apply.
    if (std::string problem = applyKey(apps[at->second], entry, base); !problem.empty()) {
      said.push_back({entry.line, std::move(problem)});
    }
  }
  for (const IniHeader& header : text.headers) {
    const std::string shown = "[" + shortened(header.name) + "]";
    if (!parsePair(header.name)) {
      said.push_back({header.line, shown +
                                       " does not name an application: a header holds its two "
                                       "numbers of 32 bits, as [7 33] does; " +
                                       (headersWithKeys.count(header.line) != 0
                                            ? "the keys below it are left out"
                                            : "it has no keys")});
    } else if (headersWithKeys.count(header.line) == 0) {
      said.push_back({header.line, shown + " has no keys; an application's keys are " + kKeys});
    }
  }
  // Sections are compared by the pair they name, not by spelling: "7 33" and "7  33" both become
  // "7 33" and count as repeats of one application.
  for (IniProblem& repeat : repeatsIn(
           text,
           [](const std::string& section) -> std::optional<std::string> {
             const auto pair = parsePair(section);
             if (!pair) return std::nullopt;
             return std::to_string(pair->first) + " " + std::to_string(pair->second);
           },
           "application")) {
    said.push_back(std::move(repeat));
  }
  *problems = std::move(said);
  return apps;
}

// Called with g_registryMutex held; what the file holds that cannot be used goes to problems.
void refreshFile(std::vector<std::string>* problems) {
  // When the file was not read again, g_fromFile stays as it is and problems stays empty, so
  // parsing is not repeated on each lookup.
  if (!g_file.refresh()) return;
  std::vector<IniProblem> said;
  // Emptied first so that applications no longer in the file disappear.
  g_fromFile.clear();
  for (Application& app : applicationsOf(g_file.text(), g_file.home(), &said)) {
    const Pair pair(app.first, app.second);
    g_fromFile[pair] = std::move(app);
  }
  *problems = describeProblems(g_file.path(), std::move(said));
}

std::optional<Application> findApplication(unsigned long first, unsigned long second) {
  if (first > 0xFFFFFFFFul || second > 0xFFFFFFFFul) return std::nullopt;
  const Pair pair(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second));
  std::optional<Application> found;
  std::vector<std::string> problems;
  {
    std::lock_guard<ProcessMutex> lock(g_registryMutex);
    if (auto it = g_registered.find(pair); it != g_registered.end()) return it->second;
    refreshFile(&problems);
    if (auto it = g_fromFile.find(pair); it != g_fromFile.end()) found = it->second;
  }
  // Said outside the lock: the debug log that takes them reads the configuration.
  for (const std::string& problem : problems) warnSettingOnce(problem);
  return found;
}

// Counts the lookup whether or not it finds anything. admin::application() and GetSubclientDir()
// call findApplication() directly and so leave the count alone.
std::optional<Application> lookUp(unsigned long first, unsigned long second) {
  g_lookups.fetch_add(1, std::memory_order_relaxed);
  return findApplication(first, second);
}

}  // namespace

namespace admin {

void registerApplication(const Application& application) {
  std::lock_guard<ProcessMutex> lock(g_registryMutex);
  g_registered[{application.first, application.second}] = application;
}

void removeApplication(std::uint32_t first, std::uint32_t second) {
  std::lock_guard<ProcessMutex> lock(g_registryMutex);
  g_registered.erase({first, second});
}

void clearApplications() {
  std::lock_guard<ProcessMutex> lock(g_registryMutex);
  g_registered.clear();
}

std::optional<Application> application(std::uint32_t first, std::uint32_t second) {
  return findApplication(first, second);
}

std::uint64_t applicationLookups() { return g_lookups.load(std::memory_order_relaxed); }

std::vector<Application> parseApplications(const std::string& text,
                                           std::vector<std::string>* problems) {
  std::vector<IniProblem> said;
  // The empty base is what keeps relative directories as written. Neither the registered
  // applications nor the file's are touched, so no lock is needed.
  std::vector<Application> apps =
      applicationsOf(parseIni(text, IniComments::kWholeLines, kHeaderForm), std::string(), &said);
  if (problems != nullptr) {
    for (std::string& problem : describeProblems(std::string(), std::move(said))) {
      // Appended, so problems the caller already had in the vector stay in front.
      problems->push_back(std::move(problem));
    }
  }
  return apps;
}

}  // namespace admin
}  // namespace srmhost

int Subclient::getSRMDataCollectionOptions(unsigned long& options, void* /*reserved*/) const {
  options = options_;
  return 1;
}

int HXApplicationType::isSRMdataCollectionEnabled(bool& enabled, void* /*reserved*/) const {
  enabled = dataCollection_;
  return 1;
}

ApplicationId::~ApplicationId() = default;

int ApplicationId::getAppType(unsigned long& type, void* /*reserved*/) {
  const auto app = srmhost::lookUp(first_, second_);
  if (!app || !app->type) return 0;
  type = *app->type;
  return 1;
}

Subclient* ApplicationId::getSubclient(void* /*reserved*/) {
  const auto app = srmhost::lookUp(first_, second_);
  if (!app || !app->subclient) return nullptr;
  // Each call adds a new object with the values of that moment. Earlier pointers stay valid when
  // the vector grows, because it moves the unique_ptrs and not the objects they own.
  subclients_.push_back(std::make_unique<Subclient>(*app->subclient, app->options));
  return subclients_.back().get();
}

HXApplicationType* ApplicationId::getApplicationType(void* /*reserved*/) {
  const auto app = srmhost::lookUp(first_, second_);
  if (!app || !app->type) return nullptr;
  // Kept in the same way as the subclients, so a later change in the registry does not alter a
  // type object already handed out.
  types_.push_back(std::make_unique<HXApplicationType>(*app->type, app->dataCollection));
  return types_.back().get();
}

int GetSubclientDir(unsigned int first, unsigned int second, char* buffer) {
  if (buffer == nullptr) return 0;
  const auto app = srmhost::findApplication(first, second);
  // The length is tested again because a registered directory, unlike one from the file, has not
  // passed through applyKey().
  if (!app || app->directory.empty() || app->directory.size() > srmhost::kDirectoryCapacity) {
    return 0;
  }
  // The extra byte is the NUL, so a directory of 1024 bytes fills all 1025 of the buffer.
  std::memcpy(buffer, app->directory.c_str(), app->directory.size() + 1);
  return 1;
}
