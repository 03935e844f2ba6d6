// The host's debug level from the environment or host.conf, and the debug and event logs.
#include "host/debuglog.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "host/admin.h"
#include "host/internal/config.h"
#include "host/internal/home.h"
#include "host/internal/inifile.h"
#include "host/internal/logwriter.h"
#include "host/internal/processlocks.h"
#include "host/internal/quoting.h"
#include "host/internal/warnings.h"
#include "os/os.h"

namespace srmhost {
namespace {

std::atomic<bool> g_levelSet{false};
std::atomic<int> g_level{0};

constexpr int kDefaultLevel = 1;
constexpr std::int64_t kLookIntervalMs = 1000;  // between looks at host.conf

std::optional<int> parseLevel(const char* text) {
  if (text == nullptr) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == nullptr || end == text) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::string notALevel(const std::string& where, const std::string& text, int used) {
  return where + " = " + quoted(text) + " is not a whole number; using " + std::to_string(used) +
         " instead";
}

// [Log] DebugLevel of host.conf. A refused line must cost next to nothing, so the level read
// is kept: it is looked at again at most once a second, and read again when host.conf may
// have changed (its identity differs) or the configuration changed through the
// administration interface (its generation differs).
struct ConfigLevel {
  std::atomic<int> level{kDefaultLevel};
  std::atomic<std::uint64_t> generation{0};  // of the configuration it was read under; 0: none
  std::atomic<std::int64_t> nextLook{0};     // monotonic milliseconds
  std::atomic<bool> looking{false};          // a thread looks; it alone touches the three below
  std::string path;
  bool present = false;
  srmos::FileIdentity identity;
};

ConfigLevel g_configLevel;

// fork() waits for a thread that looks; the others only try the flag.
void holdLevelReadingForFork() {
  while (g_configLevel.looking.exchange(true, std::memory_order_acquire)) {
    std::this_thread::yield();
  }
}
void releaseLevelReadingAfterFork(bool /*inChild*/) {
  g_configLevel.looking.store(false, std::memory_order_release);
}
ProcessLockHooks g_levelReading("levelReading", holdLevelReadingForFork,
                                releaseLevelReadingAfterFork);

// The level that the configuration gives now; a value that is not one leaves the default and
// a warning.
int readConfigLevel(std::string* warning) {
  const std::optional<ConfigText> text = configText("Log", "DebugLevel");
  if (!text) return kDefaultLevel;
  if (const auto level = parseLevel(text->value.c_str())) return *level;
  *warning = notALevel(settingName(*text, "Log", "DebugLevel"), text->value, kDefaultLevel);
  return kDefaultLevel;
}

[[gnu::cold, gnu::noinline]] int lookAtConfigLevel(std::uint64_t generation) {
  ConfigLevel& cached = g_configLevel;
  std::string warning;
  if (cached.looking.exchange(true, std::memory_order_acquire)) {
    // Another thread looks. What it had is at most a second old unless the administration
    // interface changed the configuration since, which takes effect at once.
    if (cached.generation.load(std::memory_order_acquire) == generation) {
      return cached.level.load(std::memory_order_relaxed);
    }
    const int level = readConfigLevel(&warning);
    if (!warning.empty()) warnSettingOnce(warning);
    return level;
  }
  g_levelReading.taken();
  const std::string home = hostHome();
  std::string path = home.empty() ? std::string() : home + "/host.conf";  // no home: no file
  srmos::FileIdentity identity;
  const bool present = !path.empty() && srmos::identifyPath(path, &identity) == 0;
  int level = cached.level.load(std::memory_order_relaxed);
  if (cached.generation.load(std::memory_order_relaxed) != generation || path != cached.path ||
      present != cached.present || (present && !sameFileVersion(identity, cached.identity))) {
    level = readConfigLevel(&warning);
    cached.path = std::move(path);
    cached.present = present;
    cached.identity = identity;
    cached.level.store(level, std::memory_order_relaxed);
  }
  cached.nextLook.store(srmos::monotonicMilliseconds() + kLookIntervalMs,
                        std::memory_order_relaxed);
  cached.generation.store(generation, std::memory_order_release);
  g_levelReading.released();
  cached.looking.store(false, std::memory_order_release);
  if (!warning.empty()) warnSettingOnce(warning);
  return level;
}

int levelFromConfig() {
  const ConfigLevel& cached = g_configLevel;
  const std::uint64_t generation = configGeneration();
  if (cached.generation.load(std::memory_order_acquire) == generation &&
      srmos::monotonicMilliseconds() < cached.nextLook.load(std::memory_order_relaxed)) {
    return cached.level.load(std::memory_order_relaxed);
  }
  return lookAtConfigLevel(generation);
}

// SRM_DEBUG_LEVEL, read at the first query and again after clearDebugLevel(); an empty
// variable counts as unset.
enum EnvironmentState { kUnread, kUnset, kSet };
std::atomic<int> g_environmentState{kUnread};
std::atomic<int> g_environmentLevel{0};

[[gnu::cold, gnu::noinline]] int readEnvironmentLevel() {
  const char* text = std::getenv("SRM_DEBUG_LEVEL");
  const std::optional<int> level = parseLevel(text);
  if (level) g_environmentLevel.store(*level, std::memory_order_relaxed);
  const int state = level ? kSet : kUnset;
  g_environmentState.store(state, std::memory_order_release);
  if (!level && text != nullptr && *text != '\0') {
    warnSettingOnce(notALevel("SRM_DEBUG_LEVEL", text, levelFromConfig()));
  }
  return state;
}

int configuredLevel() {
  if (g_levelSet.load(std::memory_order_acquire)) return g_level.load(std::memory_order_relaxed);
  int state = g_environmentState.load(std::memory_order_acquire);
  if (__builtin_expect(state == kUnread, 0)) state = readEnvironmentLevel();
  if (state == kSet) return g_environmentLevel.load(std::memory_order_relaxed);
  return levelFromConfig();
}

}  // namespace

namespace admin {

void setDebugLevel(int level) {
  g_level.store(level, std::memory_order_relaxed);
  g_levelSet.store(true, std::memory_order_release);
}

void clearDebugLevel() {
  g_environmentState.store(kUnread, std::memory_order_release);
  noteConfigChange();
  g_levelSet.store(false, std::memory_order_release);
}

}  // namespace admin
}  // namespace srmhost

EvDebug::~EvDebug() = default;
EvEvent::~EvEvent() = default;

int EvDebug::getDebugLevel() const { return srmhost::configuredLevel(); }

void EvDebug::handleMsgEventDebug_NEW(int level, const char* functionName, int /*reserved*/,
                                      std::int64_t jobId, const char* osErrorText,
                                      const char* format, va_list args) {
  srmhost::writeFormattedLogLine(level, functionName, jobId, osErrorText, format, args);
}

void EvDebug::logMessage(const char* text) {
  if (text == nullptr) text = "";
  srmhost::writeLogLine(srmhost::admin::LogLine::kNoLevel, nullptr, jobId_, text, std::strlen(text),
                        nullptr);
}

void EvDebug::DebugLvl(const char* functionName, int level, const char* format, ...) {
  if (level > -1 && level > getDebugLevel()) return;
  va_list args;
  va_start(args, format);
  srmhost::writeFormattedLogLine(level, functionName, jobId_, nullptr, format, args);
  va_end(args);
}
