#include "host/debuglog.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/admin.h"
#include "host/internal/logwriter.h"
#include "host/internal/warnings.h"

namespace srmhost {
namespace {

std::atomic<bool> g_levelSet{false};
std::atomic<int> g_level{0};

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

void warnNotALevel(const std::string& where, const std::string& text, int used) {
  warnOnce(where + " = '" + text + "' is not a whole number; using " + std::to_string(used) +
           " instead");
}

constexpr int kDefaultLevel = 1;

int levelFromConfig() {
  const std::optional<std::string> text = admin::configValue("Log", "DebugLevel");
  if (!text) return kDefaultLevel;
  if (const auto level = parseLevel(text->c_str())) return *level;
  warnNotALevel("[Log] DebugLevel", *text, kDefaultLevel);
  return kDefaultLevel;
}

int configuredLevel() {
  if (g_levelSet.load(std::memory_order_acquire)) return g_level.load(std::memory_order_relaxed);
  // An empty variable counts as unset.
  static const std::optional<std::string> environment = []() -> std::optional<std::string> {
    const char* text = std::getenv("SRM_DEBUG_LEVEL");
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
  }();
  static const std::optional<int> fromEnvironment =
      environment ? parseLevel(environment->c_str()) : std::nullopt;
  if (fromEnvironment) return *fromEnvironment;
  const int level = levelFromConfig();
  if (environment) warnNotALevel("SRM_DEBUG_LEVEL", *environment, level);
  return level;
}

// Formats into a stack buffer, or a heap one for long texts, and writes the line. Arguments
// that the C library cannot render (a wide text the locale cannot write) leave the format text
// with a note in its place.
__attribute__((format(printf, 5, 0))) void writeFormatted(int level, const char* function,
                                                          std::int64_t jobId,
                                                          const char* osErrorText,
                                                          const char* format, va_list args) {
  if (format == nullptr) format = "";
  char small[1024];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    const std::string text = std::string(format) + EvDebug::kArgumentsNotRendered;
    writeLogLine(level, function, jobId, text.data(), text.size(), osErrorText);
    return;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    writeLogLine(level, function, jobId, small, static_cast<std::size_t>(length), osErrorText);
  } else {
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    writeLogLine(level, function, jobId, large.data(), static_cast<std::size_t>(length),
                 osErrorText);
  }
  va_end(again);
}

}  // namespace

namespace admin {

void setDebugLevel(int level) {
  g_level.store(level, std::memory_order_relaxed);
  g_levelSet.store(true, std::memory_order_release);
}

void clearDebugLevel() { g_levelSet.store(false, std::memory_order_release); }

}  // namespace admin
}  // namespace srmhost

EvDebug::~EvDebug() = default;
EvEvent::~EvEvent() = default;

int EvDebug::getDebugLevel() const { return srmhost::configuredLevel(); }

void EvDebug::handleMsgEventDebug_NEW(int level, const char* functionName, int /*reserved*/,
                                      std::int64_t jobId, const char* osErrorText,
                                      const char* format, va_list args) {
  srmhost::writeFormatted(level, functionName, jobId, osErrorText, format, args);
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
  srmhost::writeFormatted(level, functionName, jobId_, nullptr, format, args);
  va_end(args);
}
